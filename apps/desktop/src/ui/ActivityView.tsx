// The Activity tab: day navigation, the Now card, the day's total with the timeline,
// and the list of blocks or apps. Blocks come from the server, or are built here from
// the day's spans when the server's cannot be had.
import { css } from '@emotion/react';
import { useMemo, useState } from 'react';
import { sendAction } from '../data/actions';
import { useDayBlocks, useDaySpans } from '../data/hooks';
import type { Block, Snapshot } from '../data/types';
import { appRows, browsersNeedingAccess, spanDetail } from '../logic/activity';
import { clipSpansToDay, dayBounds, piecesTotal, selectedDate, type Piece } from '../logic/day';
import { dateKey, dayLabel, formatDuration } from '../logic/format';
import { buildLocalBlocks } from '../logic/localBlocks';
import { CardLabel, Dot, EmptyState, Num, RaisedPanel, ToneButton } from '../look/controls';
import { ChevronLeftIcon, ChevronRightIcon, PauseIcon, PlayIcon, WarningIcon } from '../look/icons';
import { SegmentedControl } from '../look/SegmentedControl';
import { ellipsis, muted, numberStyle, palette, projectColour, radii, shadows } from '../look/theme';
import { BlockAssignment, BlockList, DayTimeline } from './blocks';

export const LIST_KEY = 'kelvo.activity.list';
type ListMode = 'blocks' | 'apps';

function readListMode(): ListMode {
  try {
    return window.localStorage.getItem(LIST_KEY) === 'apps' ? 'apps' : 'blocks';
  } catch {
    return 'blocks';
  }
}

function writeListMode(mode: ListMode) {
  try {
    window.localStorage.setItem(LIST_KEY, mode);
  } catch {
    // A full or blocked storage only costs the remembered choice.
  }
}

const navButton = { minHeight: 36, padding: 8 };

export function ActivityView({
  snapshot,
  onChooseBrowser,
  onOpenSettings,
}: {
  snapshot: Snapshot;
  onChooseBrowser: (bundleId: string) => void;
  onOpenSettings: () => void;
}) {
  const [offset, setOffset] = useState(0);
  const [mode, setMode] = useState<ListMode>(readListMode);

  const now = new Date();
  const todayKey = dateKey(now);
  // Worked out again when the offset or today's key changes, so a view on today moves
  // to the new day after midnight.
  const date = useMemo(() => selectedDate(offset, new Date()), [offset, todayKey]);
  const key = dateKey(date);
  const isToday = offset === 0;

  const spans = useDaySpans(key, snapshot);
  const blocksState = useDayBlocks(key, snapshot);
  const bounds = useMemo(() => dayBounds(date), [date]);
  const pieces = useMemo(() => clipSpansToDay(spans ?? [], bounds.start, bounds.end), [spans, bounds]);
  const total = piecesTotal(pieces);
  const localBlocks = useMemo(() => buildLocalBlocks(pieces, Date.now()), [pieces]);

  const shown: Block[] =
    blocksState.status === 'ok' ? blocksState.data.blocks : blocksState.status === 'error' ? localBlocks : [];
  const live = shown.find((b) => b.live);

  const nav = (
    <div css={css({ display: 'flex', justifyContent: 'space-between', alignItems: 'center' })}>
      <ToneButton tone="quiet" aria-label="Previous day" style={navButton} onClick={() => setOffset((o) => o - 1)}>
        <ChevronLeftIcon size={20} aria-hidden="true" />
      </ToneButton>
      <span css={css({ fontWeight: 700 })} data-day-label="">
        {dayLabel(date, now)}
      </span>
      <ToneButton
        tone="quiet"
        aria-label="Next day"
        style={navButton}
        disabled={isToday}
        onClick={() => setOffset((o) => Math.min(0, o + 1))}
      >
        <ChevronRightIcon size={20} aria-hidden="true" />
      </ToneButton>
    </div>
  );

  // Until the day's first reply the view shows only the day and its bare ground: no total and
  // no empty day that the reply may contradict a moment later.
  if (spans === null) {
    return (
      <div css={css({ display: 'flex', flexDirection: 'column', gap: 20 })}>
        {nav}
        <div data-day-pending="" aria-busy="true" css={css({ minHeight: 240 })} />
      </div>
    );
  }

  return (
    <div css={css({ display: 'flex', flexDirection: 'column', gap: 20 })}>
      {nav}

      {isToday ? <NowCard snapshot={snapshot} block={live} /> : null}

      <RaisedPanel>
        <CardLabel>Active</CardLabel>
        <div css={css({ display: 'flex', alignItems: 'baseline', flexWrap: 'wrap', gap: 16, marginTop: 4 })}>
          <span css={[numberStyle, css({ fontSize: 34, fontWeight: 700 })]} data-day-total="">
            {formatDuration(total)}
          </span>
          {blocksState.status === 'ok' ? (
            <span css={[muted, css({ fontSize: 14 })]} data-logged-line="">
              <Num css={css({ fontWeight: 700, color: palette.text })}>
                {formatDuration(blocksState.data.loggedMinutes * 60_000)}
              </Num>{' '}
              logged ·{' '}
              <Num
                css={css({
                  fontWeight: 700,
                  color: blocksState.data.reviewCount > 0 ? palette.unlogged : palette.text,
                })}
              >
                {blocksState.data.reviewCount}
              </Num>{' '}
              to review
            </span>
          ) : null}
        </div>
        {shown.length > 0 ? <DayTimeline blocks={shown} from={bounds.start} /> : null}
        {blocksState.status === 'ok' && blocksState.data.reviewCount > 0 ? (
          <ToneButton
            tone="primary"
            css={css({ width: '100%', marginTop: 16 })}
            onClick={() => sendAction({ type: 'open-today', day: key })}
          >
            {blocksState.data.reviewCount === 1
              ? `Review ${blocksState.data.reviewCount} block in kelvo`
              : `Review ${blocksState.data.reviewCount} blocks in kelvo`}
          </ToneButton>
        ) : null}
        {blocksState.status === 'error' && pieces.length > 0 ? (
          <div css={[muted, css({ fontSize: 12, marginTop: 12 })]} data-local-note="">
            {blocksState.error.includes('not-connected')
              ? 'Blocks from this computer only. Sign in to see guesses and what is logged.'
              : 'kelvo cannot be reached: blocks from this computer only, without guesses.'}
          </div>
        ) : null}
      </RaisedPanel>

      {isToday && snapshot.readingNotice ? (
        <div css={[muted, css({ fontSize: 13 })]} data-reading-notice="">
          {snapshot.readingNotice}
        </div>
      ) : null}

      {isToday && snapshot.canReadTitles === false ? (
        <div css={[muted, css({ fontSize: 13 })]}>
          Only app names are tracked right now.{' '}
          <button
            type="button"
            onClick={onOpenSettings}
            css={css({
              border: 'none',
              background: 'none',
              padding: 0,
              font: 'inherit',
              color: palette.accent,
              fontWeight: 700,
              cursor: 'pointer',
              '&:focus-visible': { outline: `2px solid ${palette.accent}`, outlineOffset: 2 },
            })}
          >
            Allow window titles
          </button>{' '}
          to see window titles.
        </div>
      ) : null}

      {pieces.length === 0 && shown.length === 0 ? (
        isToday ? (
          <EmptyState
            title="Nothing tracked yet today"
            text="Work as usual. Apps you use for more than a few seconds show up here."
          />
        ) : (
          <EmptyState title="Nothing tracked on this day" text="kelvo only counts time while you use the computer." />
        )
      ) : (
        <RaisedPanel css={css({ padding: 16, '@media (min-width: 768px)': { padding: 16 } })}>
          <SegmentedControl<ListMode>
            label="Show"
            value={mode}
            onChange={(m) => {
              setMode(m);
              writeListMode(m);
            }}
            options={[
              { value: 'blocks', label: 'Blocks' },
              { value: 'apps', label: 'Apps' },
            ]}
          />
          {mode === 'apps' ? (
            <AppList pieces={pieces} snapshot={snapshot} onChooseBrowser={onChooseBrowser} />
          ) : (
            <BlockList blocks={shown} loading={blocksState.status === 'loading'} />
          )}
        </RaisedPanel>
      )}
    </div>
  );
}

function NowCard({ snapshot, block }: { snapshot: Snapshot; block: Block | undefined }) {
  const paused = snapshot.prefs.paused === true;
  const open = snapshot.open;
  if (!paused && !open) return null;
  const detail = open ? spanDetail(open) : null;
  return (
    <RaisedPanel css={css({ padding: 16, '@media (min-width: 768px)': { padding: 16 } })} data-now-card="">
      <div css={css({ display: 'flex', justifyContent: 'space-between', alignItems: 'flex-start', gap: 12 })}>
        <div css={css({ minWidth: 0, flex: '1 1 auto' })}>
          <CardLabel>Now</CardLabel>
          {paused ? (
            <div css={css({ fontWeight: 700, marginTop: 4 })}>Tracking is paused</div>
          ) : (
            <>
              <div css={[ellipsis, css({ fontWeight: 700 })]}>{block ? block.title : open?.app}</div>
              <div css={[muted, css({ fontSize: 13, display: 'flex', alignItems: 'center', gap: 8, minWidth: 0 })]}>
                <Dot size={7} colour={snapshot.idle ? palette.textMuted : palette.live} />
                <span css={ellipsis}>
                  {open?.app}
                  {detail ? ` · ${detail}` : ''}
                  {block ? ` · ${formatDuration(block.minutes * 60_000)}` : ''}
                </span>
              </div>
              {block ? <BlockAssignment block={block} /> : null}
            </>
          )}
        </div>
        <ToneButton
          tone="quiet"
          aria-label={paused ? 'Resume tracking' : 'Pause tracking'}
          style={{ minHeight: 36, padding: 12, flexShrink: 0 }}
          onClick={() => sendAction({ type: 'set-paused', paused: !paused })}
        >
          {paused ? <PlayIcon size={16} aria-hidden="true" /> : <PauseIcon size={16} aria-hidden="true" />}
          {paused ? 'Resume' : 'Pause'}
        </ToneButton>
      </div>
    </RaisedPanel>
  );
}

function AppList({
  pieces,
  snapshot,
  onChooseBrowser,
}: {
  pieces: readonly Piece[];
  snapshot: Snapshot;
  onChooseBrowser: (bundleId: string) => void;
}) {
  const needing = useMemo(() => new Set(browsersNeedingAccess(snapshot).map((b) => b.bundleId)), [snapshot]);
  const { rows, rest, scale } = useMemo(() => appRows(pieces, needing), [pieces, needing]);
  const all = rest > 0 ? [...rows, { key: '\0rest', app: 'Short switches and system apps', ms: rest, label: '', colour: 'grey' as const, marked: false }] : rows;
  return (
    <div css={css({ marginTop: 8 })} data-app-list="">
      {all.map((r) => (
        <div key={r.key} css={css({ padding: '10px 0' })} data-app-row="">
          <div css={css({ display: 'flex', justifyContent: 'space-between', alignItems: 'center', gap: 12, fontSize: 14 })}>
            <div css={css({ display: 'flex', alignItems: 'center', gap: 6, minWidth: 0 })}>
              <span css={[ellipsis, css({ fontWeight: 700 })]}>{r.app}</span>
              {r.marked ? (
                <button
                  type="button"
                  aria-label={`Pages in ${r.app} are not read. Learn more`}
                  title={`kelvo cannot see which pages you open in ${r.app}`}
                  onClick={() => onChooseBrowser(r.key)}
                  css={css({
                    border: 'none',
                    background: 'none',
                    padding: 2,
                    color: palette.unlogged,
                    cursor: 'pointer',
                    display: 'inline-flex',
                    flexShrink: 0,
                    '&:focus-visible': { outline: `2px solid ${palette.accent}` },
                  })}
                >
                  <WarningIcon size={14} aria-hidden="true" />
                </button>
              ) : null}
            </div>
            <div css={[muted, css({ fontSize: 12, display: 'flex', alignItems: 'baseline', gap: 8, flexShrink: 0 })]}>
              <span>{r.label}</span>
              <Num css={css({ fontWeight: 700, fontSize: 14, color: palette.text })}>{formatDuration(r.ms)}</Num>
            </div>
          </div>
          <div css={css({ marginTop: 6, height: 6, borderRadius: radii.full, boxShadow: shadows.insetSm, overflow: 'hidden' })}>
            <div
              css={css({ height: '100%', borderRadius: radii.full, background: projectColour(r.colour) })}
              style={{ width: `${(r.ms / scale) * 100}%` }}
            />
          </div>
        </div>
      ))}
    </div>
  );
}
