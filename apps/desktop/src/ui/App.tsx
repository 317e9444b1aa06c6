// The frame: header with status, the two tabs, the sign-in notice, the tab's view and
// the browser dialog. Nothing shows before the first snapshot.
import { css } from '@emotion/react';
import { useRef, useState } from 'react';
import { PaintGateContext, useAppState } from '../data/hooks';
import { countSettingsSelection, type BetaCounter } from '../data/refresh';
import type { Snapshot } from '../data/types';
import { headerStatus, needsAttention } from '../logic/activity';
import { DRAG_ATTR } from '../shell/ipc';
import { Dot, LogoMark, StatusPill } from '../look/controls';
import { SegmentedControl } from '../look/SegmentedControl';
import { palette } from '../look/theme';
import { ActivityView } from './ActivityView';
import { BrowserAccessDialog } from './BrowserAccessDialog';
import { Guard } from './Guard';
import { SettingsView } from './SettingsView';
import { SignInBanner } from './SignInBanner';

export type Tab = 'today' | 'settings';

const drag = { [DRAG_ATTR]: '' };

/** Owns the snapshot for the page's whole life, outside the guard, so a fault in the
 *  views is cleared by the next snapshot. A page shown again after being hidden shows only
 *  its ground until it has the new snapshot and the numbers that go with it, never what it
 *  showed before; the views keep their state (tab, day) meanwhile. */
export function Root() {
  const { snapshot, current, gate } = useAppState();
  if (!snapshot) return null;
  return (
    <PaintGateContext.Provider value={gate}>
      <div data-current={current ? undefined : 'no'} style={current ? undefined : { visibility: 'hidden' }}>
        <Guard resetKeys={[snapshot]}>
          <App snapshot={snapshot} />
        </Guard>
      </div>
    </PaintGateContext.Provider>
  );
}

export function App({ snapshot }: { snapshot: Snapshot }) {
  const [tab, setTab] = useState<Tab>('today');
  const [browser, setBrowser] = useState<string | null>(null);
  const [betaUnlocked, setBetaUnlocked] = useState(false);
  const counter = useRef<BetaCounter | null>(null);

  const status = headerStatus(snapshot);
  const statusColour = status.tone === 'live' ? palette.live : palette.textMuted;
  const attention = needsAttention(snapshot);
  const chosen = browser !== null && Array.isArray(snapshot.browsers) ? snapshot.browsers.find((b) => b.bundleId === browser) : undefined;

  const selectTab = (value: Tab) => {
    if (value === 'settings') {
      const r = countSettingsSelection(counter.current, Date.now());
      counter.current = r.counter;
      if (r.unlocked) setBetaUnlocked(true);
    }
    setTab(value);
  };

  return (
    <div css={css({ minHeight: '100vh', display: 'flex', flexDirection: 'column' })}>
      <div {...drag} css={css({ height: snapshot.platform === 'darwin' ? 30 : 0, flexShrink: 0 })} />
      <header
        {...drag}
        css={css({ display: 'flex', alignItems: 'center', justifyContent: 'space-between', padding: '0 20px 12px' })}
      >
        <div css={css({ display: 'flex', alignItems: 'center', gap: 8 })}>
          <LogoMark size={22} colour={palette.accent} />
          <span css={css({ fontWeight: 800, fontSize: 17, color: palette.text })}>kelvo</span>
        </div>
        <StatusPill colour={statusColour}>
          <Dot size={7} colour={statusColour} />
          {status.label}
        </StatusPill>
      </header>
      <div css={css({ padding: '0 20px' })}>
        <SegmentedControl<Tab>
          form="tabs"
          label="View"
          value={tab}
          onChange={selectTab}
          options={[
            { value: 'today', label: 'Activity' },
            {
              value: 'settings',
              label: (
                <>
                  Settings
                  {attention ? <Dot size={6} colour={palette.unlogged} style={css({ marginLeft: 6 })} /> : null}
                </>
              ),
            },
          ]}
        />
      </div>
      <main css={css({ padding: '16px 20px' })}>
        <Guard resetKeys={[snapshot, tab]}>
          <SignInBanner snapshot={snapshot} />
          {tab === 'today' ? (
            <ActivityView snapshot={snapshot} onChooseBrowser={setBrowser} onOpenSettings={() => setTab('settings')} />
          ) : (
            <SettingsView snapshot={snapshot} showBeta={betaUnlocked || snapshot.prefs.beta === true} onChooseBrowser={setBrowser} />
          )}
        </Guard>
      </main>
      {chosen ? (
        <Guard resetKeys={[snapshot]}>
          <BrowserAccessDialog browser={chosen} onClose={() => setBrowser(null)} />
        </Guard>
      ) : null}
    </div>
  );
}
