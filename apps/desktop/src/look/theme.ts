// The one dark, embossed look: colours, fonts, shadows, radii and text styles.
import { css } from '@emotion/react';
import type { ColourName } from '../logic/activity';

export const palette = {
  ground: '#22262E',
  shadowHi: '#2C313B',
  shadowLo: '#16191E',
  line: '#323844',
  text: '#E7EAF0',
  textMuted: '#9AA4B2',
  accent: '#86A2FF',
  accentContrast: '#0F1630',
  unlogged: '#F2A35A',
  live: '#56D3A5',
  danger: '#F27A7A',
} as const;

const PROJECT_COLOURS = new Map<string, string>([
  ['blue', '#5B7CFA'],
  ['teal', '#1FA79A'],
  ['violet', '#9A6BE0'],
  ['rose', '#D9668C'],
  ['amber', '#C9A13B'],
  ['grey', '#7D8696'],
]);

/** The colour of a project colour name; any name that is not one of the six is grey. */
export function projectColour(name: ColourName | string | null | undefined): string {
  return (typeof name === 'string' && PROJECT_COLOURS.get(name)) || (PROJECT_COLOURS.get('grey') as string);
}

export const fonts = {
  body: "'Plus Jakarta Sans', system-ui, sans-serif",
  mono: "'JetBrains Mono', ui-monospace, monospace",
};

const { shadowLo: lo, shadowHi: hi } = palette;
export const shadows = {
  raised: `10px 10px 22px ${lo}, -10px -10px 22px ${hi}`,
  raisedSm: `4px 4px 10px ${lo}, -4px -4px 10px ${hi}`,
  inset: `inset 4px 4px 10px ${lo}, inset -4px -4px 10px ${hi}`,
  insetSm: `inset 2px 2px 5px ${lo}, inset -2px -2px 5px ${hi}`,
  overlay: `0 24px 64px rgba(0, 0, 0, 0.55), 0 0 0 1px ${hi}`,
};

export const radii = { card: '24px', control: '14px', well: '16px', full: '9999px' };

export const md = '@media (min-width: 768px)';
export const reducedMotion = '@media (prefers-reduced-motion: reduce)';

export const highlightMotion = '250ms cubic-bezier(0.2, 0.8, 0.2, 1)';

export const surfaces = {
  raised: css({ background: palette.ground, borderRadius: radii.card, boxShadow: shadows.raised }),
  raisedSm: css({ background: palette.ground, borderRadius: radii.control, boxShadow: shadows.raisedSm }),
  inset: css({ background: palette.ground, borderRadius: radii.well, boxShadow: shadows.inset }),
  insetSm: css({ background: palette.ground, borderRadius: radii.control, boxShadow: shadows.insetSm }),
  overlay: css({ background: palette.ground, borderRadius: radii.card, boxShadow: shadows.overlay }),
};

export const cardLabelStyle = css({
  fontSize: 12,
  fontWeight: 700,
  letterSpacing: '0.08em',
  textTransform: 'uppercase',
  color: palette.textMuted,
});

export const numberStyle = css({ fontFamily: fonts.mono, fontVariantNumeric: 'tabular-nums' });

export const muted = css({ color: palette.textMuted });

/** One line cut with an ellipsis. */
export const ellipsis = css({ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0 });
