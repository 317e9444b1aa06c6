// Page-wide styles and the bundled font faces.
import { Global, css } from '@emotion/react';
import fontFaces from 'virtual:kelvo-fonts';
import { fonts, palette } from './theme';

const thumb = `${palette.textMuted}47`;
const thumbHover = `${palette.textMuted}73`;

const pageStyles = css`
  ${fontFaces}
  html,
  body {
    background: ${palette.ground};
    color: ${palette.text};
    font-family: ${fonts.body};
    /* A word longer than its line (an address, a keyring's object path in an error) breaks
       inside itself instead of running past the card's edge. */
    overflow-wrap: break-word;
  }
  ::selection {
    background: ${palette.accent};
    color: ${palette.accentContrast};
  }
  ::-webkit-scrollbar {
    width: 10px;
    height: 10px;
  }
  ::-webkit-scrollbar-track,
  ::-webkit-scrollbar-corner {
    background: transparent;
  }
  ::-webkit-scrollbar-thumb {
    background: ${thumb};
    background-clip: padding-box;
    border: 2px solid transparent;
    border-radius: 9999px;
  }
  ::-webkit-scrollbar-thumb:hover {
    background: ${thumbHover};
    background-clip: padding-box;
  }
  @supports not selector(::-webkit-scrollbar) {
    * {
      scrollbar-width: thin;
      scrollbar-color: ${thumb} transparent;
    }
  }
`;

export function GlobalStyles() {
  return <Global styles={pageStyles} />;
}
