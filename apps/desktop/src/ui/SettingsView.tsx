// The Settings tab: browser access, account, tracking switches, private apps, local
// data and (when unlocked) the beta channel. Every change is one Action.
import { css } from '@emotion/react';
import { useEffect, useRef, useState } from 'react';
import { sendAction } from '../data/actions';
import type { Snapshot } from '../data/types';
import { browsersNeedingAccess } from '../logic/activity';
import { formatClock } from '../logic/format';
import { CardLabel, InsetWell, NoticeCard, RaisedPanel, Toggle, ToneButton } from '../look/controls';
import { GlobeIcon } from '../look/icons';
import { muted, numberStyle, palette } from '../look/theme';

const present = (s: string | null | undefined): s is string => typeof s === 'string' && s !== '';
const card = css({ padding: 20, '@media (min-width: 768px)': { padding: 20 } });
const note = css({ fontSize: 13, marginTop: 8 });
const buttonRow = (gap: number, top: number) => css({ display: 'flex', flexWrap: 'wrap', gap, marginTop: top });

export function SettingsView({
  snapshot,
  showBeta,
  onChooseBrowser,
}: {
  snapshot: Snapshot;
  showBeta: boolean;
  onChooseBrowser: (bundleId: string) => void;
}) {
  return (
    <div css={css({ display: 'flex', flexDirection: 'column', gap: 24 })}>
      <BrowserAccessCard snapshot={snapshot} onChooseBrowser={onChooseBrowser} />
      <AccountCard snapshot={snapshot} />
      <TrackingCard snapshot={snapshot} />
      <PrivateAppsCard snapshot={snapshot} />
      <LocalDataCard snapshot={snapshot} />
      {showBeta ? <BetaCard snapshot={snapshot} /> : null}
    </div>
  );
}

function BrowserAccessCard({ snapshot, onChooseBrowser }: { snapshot: Snapshot; onChooseBrowser: (id: string) => void }) {
  const list = browsersNeedingAccess(snapshot);
  if (list.length === 0) return null;
  const one = list.length === 1;
  return (
    <NoticeCard label="Browser pages" icon={<GlobeIcon size={20} aria-hidden="true" />}>
      <div css={css({ fontWeight: 800, fontSize: 15 })}>See which pages you work on</div>
      <div css={[muted, css({ fontSize: 13 })]}>
        kelvo only counts the time in {one ? list[0].app : 'these browsers'}. Allow it to read the page in front, so
        browser time goes to the right project.
      </div>
      <div css={buttonRow(10, 10)}>
        {list.map((b) => (
          <ToneButton key={b.bundleId} tone={one ? 'primary' : 'raised'} onClick={() => onChooseBrowser(b.bundleId)}>
            {b.access === 'denied' ? `${b.app}: turned off` : `Allow ${b.app}`}
          </ToneButton>
        ))}
      </div>
    </NoticeCard>
  );
}

function AccountCard({ snapshot }: { snapshot: Snapshot }) {
  const { connection, pairing, sync } = snapshot;
  if (connection != null) {
    const failed = present(sync?.lastError);
    let line = failed
      ? `Last sync failed: ${sync.lastError}`
      : typeof sync?.lastOkAt === 'number'
        ? `Synced at ${formatClock(sync.lastOkAt)}`
        : 'Not synced yet';
    if (snapshot.outboxSize > 0) line += ` · ${snapshot.outboxSize} waiting`;
    return (
      <RaisedPanel css={card} aria-label="Account">
        <CardLabel>kelvo</CardLabel>
        <div css={css({ fontWeight: 700, marginTop: 8 })}>
          {present(connection.userName) ? `Connected as ${connection.userName}` : 'Connected to kelvo'}
        </div>
        <div css={[muted, css({ fontSize: 13, marginTop: 2 })]}>{connection.device?.name}</div>
        <div css={css({ fontSize: 13, marginTop: 12, color: failed ? palette.danger : palette.textMuted })} data-sync-line="">
          {line}
        </div>
        <div css={buttonRow(8, 16)}>
          <ToneButton onClick={() => sendAction({ type: 'sync-now' })}>Sync now</ToneButton>
          <ToneButton onClick={() => sendAction({ type: 'open-kelvo' })}>Open kelvo</ToneButton>
          <ToneButton tone="quiet" onClick={() => sendAction({ type: 'disconnect' })}>
            Disconnect
          </ToneButton>
        </div>
      </RaisedPanel>
    );
  }
  if (pairing && !present(pairing.error)) {
    return (
      <RaisedPanel css={card} aria-label="Account">
        <CardLabel>Connect to kelvo</CardLabel>
        <div css={css({ fontSize: 14, marginTop: 8 })}>Check that the browser shows this code, then press Connect there.</div>
        <InsetWell css={css({ marginTop: 12, textAlign: 'center' })}>
          <span css={[numberStyle, css({ fontSize: 28, fontWeight: 700, letterSpacing: '0.08em' })]}>{pairing.userCode}</span>
        </InsetWell>
        <div css={buttonRow(8, 16)}>
          <ToneButton onClick={() => sendAction({ type: 'open-pairing' })}>Open the page again</ToneButton>
          <ToneButton tone="quiet" onClick={() => sendAction({ type: 'cancel-pairing' })}>
            Cancel
          </ToneButton>
        </div>
      </RaisedPanel>
    );
  }
  const error = present(pairing?.error) ? pairing?.error : present(sync?.lastError) ? sync.lastError : null;
  return (
    <RaisedPanel css={card} aria-label="Account">
      <CardLabel>kelvo</CardLabel>
      <div css={css({ fontSize: 14, marginTop: 8 })}>
        Works on its own: your activity stays on this computer. Connect to kelvo to turn it into logged time and invoices.
      </div>
      {error ? <div css={[note, css({ color: palette.danger })]}>{error}</div> : null}
      <ToneButton tone="primary" css={css({ marginTop: 16 })} onClick={() => sendAction({ type: 'connect' })}>
        Connect to kelvo
      </ToneButton>
    </RaisedPanel>
  );
}

function TrackingCard({ snapshot }: { snapshot: Snapshot }) {
  const { prefs } = snapshot;
  return (
    <RaisedPanel css={card}>
      <CardLabel>Tracking</CardLabel>
      <div css={css({ display: 'flex', flexDirection: 'column', gap: 16, marginTop: 12 })}>
        <Toggle
          on={!prefs.paused}
          label={prefs.paused ? 'Paused' : 'Tracking is on'}
          onChange={(on) => sendAction({ type: 'set-paused', paused: !on })}
        />
        <Toggle
          on={prefs.launchAtLogin}
          label="Start when I log in"
          onChange={(on) => sendAction({ type: 'set-launch-at-login', enabled: on })}
        />
        <div>
          <Toggle
            on={prefs.agentContext}
            label="Track Claude Code and Codex by repo"
            onChange={(on) => sendAction({ type: 'set-agent-context', enabled: on })}
          />
          <div css={[muted, css({ fontSize: 13, marginTop: 6 })]}>
            While a terminal, your editor or the Claude app is in front and a Claude Code or Codex session is working,
            kelvo counts the time in that session’s repo, with its title. It reads their local logs for the folder,
            branch and title only, never your prompts.
          </div>
        </div>
        {snapshot.canReadTitles === false ? (
          <InsetWell>
            <div css={css({ fontWeight: 700, fontSize: 14 })}>Allow window titles</div>
            <div css={[muted, css({ fontSize: 13, marginTop: 4 })]}>
              Without the Accessibility permission kelvo only sees app names. With it, it also sees window titles. Titles
              stay on this computer unless you connect to kelvo.
            </div>
            <ToneButton css={css({ marginTop: 12 })} onClick={() => sendAction({ type: 'request-accessibility' })}>
              Open System Settings
            </ToneButton>
          </InsetWell>
        ) : null}
        <div css={[muted, css({ fontSize: 13 })]}>
          Counts time only while you use the computer, or while a call runs. App switches of a few seconds are ignored.
        </div>
      </div>
    </RaisedPanel>
  );
}

const FEW_APPS = 6;

function PrivateAppsCard({ snapshot }: { snapshot: Snapshot }) {
  const [expanded, setExpanded] = useState(false);
  const apps = Array.isArray(snapshot.knownApps) ? snapshot.knownApps : [];
  if (apps.length === 0) return null;
  const privateApps = new Set(snapshot.prefs.privateApps ?? []);
  const shown = expanded ? apps : apps.slice(0, FEW_APPS);
  return (
    <RaisedPanel css={card}>
      <CardLabel>Private apps</CardLabel>
      <div css={[muted, note]}>
        For private apps kelvo keeps the time, but never the window title. In a private browser it also never reads which
        page is open.
      </div>
      <div css={css({ display: 'flex', flexDirection: 'column', gap: 12, marginTop: 16 })}>
        {shown.map((a) => (
          <Toggle
            key={a.bundleId}
            on={privateApps.has(a.bundleId)}
            label={a.app}
            onChange={(on) => sendAction({ type: 'set-private-app', bundleId: a.bundleId, private: on })}
          />
        ))}
      </div>
      {apps.length > FEW_APPS ? (
        <ToneButton tone="quiet" css={css({ marginTop: 8, paddingLeft: 0, paddingRight: 0 })} onClick={() => setExpanded((e) => !e)}>
          {expanded ? 'Show fewer' : `Show all ${apps.length} apps`}
        </ToneButton>
      ) : null}
    </RaisedPanel>
  );
}

/** How long the confirm button stays deaf after it appears: a hurried second click, or the
 *  second click of a double-click on "Delete local history…", lands on it. */
export const CONFIRM_ARMING_MS = 500;

function LocalDataCard({ snapshot }: { snapshot: Snapshot }) {
  const [confirming, setConfirming] = useState(false);
  const [armed, setArmed] = useState(false);
  const keep = useRef<HTMLButtonElement>(null);
  const ask = useRef<HTMLButtonElement>(null);
  const row = useRef<HTMLDivElement>(null);
  const refocus = useRef(false);
  // "Keep it" and Escape: the row goes, and a keyboard that was in it goes back to the button
  // that asked, not to the top of the page.
  const keepIt = () => {
    const active = document.activeElement;
    refocus.current = active === null || active === document.body || (row.current?.contains(active) ?? false);
    setConfirming(false);
  };
  useEffect(() => {
    setArmed(false);
    if (!confirming) {
      if (refocus.current) ask.current?.focus();
      refocus.current = false;
      return;
    }
    keep.current?.focus();
    const timer = setTimeout(() => setArmed(true), CONFIRM_ARMING_MS);
    // On the window, after the page's own handlers: an Escape that a dialog over the page took
    // (and marked as handled) is that dialog's.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || e.isComposing || e.keyCode === 229) return;
      e.preventDefault();
      keepIt();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('keydown', onKey);
    };
  }, [confirming]);
  return (
    <RaisedPanel css={card}>
      <CardLabel>On this computer</CardLabel>
      <div css={[muted, note]}>Activity of the last 90 days is kept here. Version {snapshot.version}.</div>
      {confirming ? (
        <div ref={row} css={buttonRow(8, 12)}>
          <ToneButton
            tone="danger"
            data-armed={armed ? 'true' : 'false'}
            // A press that does not count leaves the keyboard on "Keep it".
            onMouseDown={(e) => {
              if (!armed || e.detail > 1) e.preventDefault();
            }}
            onClick={(e) => {
              // Only a click of its own, once the row has been seen.
              if (!armed || e.detail > 1) return;
              sendAction({ type: 'clear-history' });
              setConfirming(false);
            }}
          >
            Delete local history
          </ToneButton>
          <ToneButton ref={keep} tone="quiet" onClick={keepIt}>
            Keep it
          </ToneButton>
        </div>
      ) : (
        <ToneButton ref={ask} tone="quiet" css={css({ marginTop: 8, paddingLeft: 0, paddingRight: 0 })} onClick={() => setConfirming(true)}>
          Delete local history…
        </ToneButton>
      )}
    </RaisedPanel>
  );
}

function BetaCard({ snapshot }: { snapshot: Snapshot }) {
  return (
    <RaisedPanel css={card}>
      <CardLabel>Beta</CardLabel>
      <div css={[muted, note]}>
        Beta versions bring new things first and may have rough edges. You still get every regular release. Turning this off
        keeps the version you have until the next regular release is newer.
      </div>
      <div css={css({ marginTop: 16 })}>
        <Toggle on={snapshot.prefs.beta} label="Get beta updates" onChange={(on) => sendAction({ type: 'set-beta', enabled: on })} />
      </div>
      <ToneButton css={css({ marginTop: 16 })} onClick={() => sendAction({ type: 'check-updates' })}>
        Check for updates
      </ToneButton>
    </RaisedPanel>
  );
}
