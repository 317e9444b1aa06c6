// The notice above both tabs while the device is not connected: the code to confirm
// during a pairing, else the invitation to log in (or why logging in failed).
import { css } from '@emotion/react';
import { sendAction } from '../data/actions';
import type { Snapshot } from '../data/types';
import { InsetWell, NoticeCard, ToneButton } from '../look/controls';
import { ExternalLinkIcon } from '../look/icons';
import { muted, numberStyle, palette } from '../look/theme';

const heading = css({ fontWeight: 800, fontSize: 15 });
const row = css({ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 10, marginTop: 10 });

export function SignInBanner({ snapshot }: { snapshot: Snapshot }) {
  if (snapshot.connection != null) return null;
  const pairing = snapshot.pairing;
  if (pairing && !pairing.error) {
    const unopened = typeof snapshot.unopenedUrl === 'string' && snapshot.unopenedUrl !== '' ? snapshot.unopenedUrl : null;
    return (
      <div css={css({ marginBottom: 16 })}>
        <NoticeCard label="Logging in">
          <div css={heading}>Confirm in your browser</div>
          {unopened ? (
            <div css={css({ fontSize: 13 })} data-unopened="">
              <div css={css({ color: palette.danger })}>No browser could be opened. Open this address in a browser:</div>
              <div
                css={[
                  numberStyle,
                  css({ marginTop: 4, fontSize: 12, overflowWrap: 'anywhere', userSelect: 'text', color: palette.text }),
                ]}
              >
                {unopened}
              </div>
            </div>
          ) : null}
          <div css={[muted, css({ fontSize: 13 })]}>Check that kelvo shows this code, then press Connect there.</div>
          <InsetWell css={css({ marginTop: 8, paddingTop: 12, paddingBottom: 12, textAlign: 'center' })}>
            <span css={[numberStyle, css({ fontSize: 22, fontWeight: 700, letterSpacing: '0.08em' })]}>{pairing.userCode}</span>
          </InsetWell>
          <div css={row}>
            <ToneButton onClick={() => sendAction({ type: 'open-pairing' })}>
              <ExternalLinkIcon size={16} aria-hidden="true" />
              Open the page again
            </ToneButton>
            <ToneButton tone="quiet" onClick={() => sendAction({ type: 'cancel-pairing' })}>
              Cancel
            </ToneButton>
          </div>
        </NoticeCard>
      </div>
    );
  }
  const error = pairing ? pairing.error : snapshot.sync?.lastError;
  const failed = typeof error === 'string' && error !== '';
  const place = snapshot.platform === 'darwin' ? 'this Mac' : 'this computer';
  return (
    <div css={css({ marginBottom: 16 })}>
      <NoticeCard label="Not logged in" error={failed}>
        <div css={heading}>{failed ? 'Login did not work' : "You're not logged in"}</div>
        {failed ? (
          <div css={css({ fontSize: 13, color: palette.danger })}>{error}</div>
        ) : (
          <div css={[muted, css({ fontSize: 13 })]}>
            Tracking runs, but your time stays on {place}. Log in to see it in your timesheet and bill it.
          </div>
        )}
        <div css={row}>
          <ToneButton tone="primary" onClick={() => sendAction({ type: 'connect' })}>
            {failed ? 'Try again' : 'Log in to kelvo'}
          </ToneButton>
          <span css={[muted, css({ fontSize: 12 })]}>Opens kelvo in your browser</span>
        </div>
      </NoticeCard>
    </div>
  );
}
