// Explains and requests the permission to read one browser's front tab.
import { css } from '@emotion/react';
import { sendAction } from '../data/actions';
import type { BrowserAccess } from '../data/types';
import { ToneButton } from '../look/controls';
import { ModalDialog } from '../look/Modal';
import { muted } from '../look/theme';

export function BrowserAccessDialog({ browser, onClose }: { browser: BrowserAccess; onClose: () => void }) {
  const { app } = browser;
  const denied = browser.access === 'denied';
  return (
    <ModalDialog title={`Pages in ${app}`} onClose={onClose} maxWidth={400}>
      <div css={css({ fontSize: 14, display: 'flex', flexDirection: 'column', gap: 12 })}>
        <div>
          kelvo counts your time in {app}, but it does not know which page you are on. With your permission it reads the
          address and title of the tab in front, like the kelvo browser extension does.
        </div>
        <div css={muted}>
          Then GitHub, Jira, Azure DevOps and other work sites are recognized, and your rules for addresses send the time to
          the right project. kelvo never controls {app} and reads nothing else.
        </div>
        <div css={muted}>
          {denied
            ? `You said no before. In System Settings › Privacy & Security › Automation, turn on ${app} under kelvo.`
            : `macOS asks you once. Keep ${app} open while you answer.`}
        </div>
      </div>
      <div css={css({ display: 'flex', flexWrap: 'wrap', gap: 10 })}>
        <ToneButton
          tone="primary"
          onClick={() => {
            sendAction({ type: 'request-browser-access', bundleId: browser.bundleId });
            onClose();
          }}
        >
          {denied ? 'Open System Settings' : `Allow ${app}`}
        </ToneButton>
        <ToneButton tone="quiet" onClick={onClose}>
          Not now
        </ToneButton>
      </div>
    </ModalDialog>
  );
}
