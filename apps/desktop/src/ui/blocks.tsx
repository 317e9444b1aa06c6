// Block parts shared by the Now card, the list and the timeline.
import { css } from '@emotion/react';
import type { Block } from '../data/types';
import { formatClock, formatDuration } from '../logic/format';
import { position, timelineScale } from '../logic/timeline';
import { Num, ProjectSwatch } from '../look/controls';
import { ellipsis, muted, numberStyle, palette, projectColour, shadows } from '../look/theme';

export const blockStart = (b: Block) => Date.parse(b.startedAt);
export const blockEnd = (b: Block) => Date.parse(b.endedAt);

export function BlockAssignment({ block }: { block: Block }) {
  return (
    <div css={css({ marginTop: 6, fontSize: 13 })}>
      {block.status === 'not_work' ? (
        <span css={muted}>Not work</span>
      ) : block.project ? (
        <div css={css({ display: 'flex', alignItems: 'center', gap: 8, minWidth: 0 })}>
          <ProjectSwatch colour={block.project.color} />
          <span css={[ellipsis, css({ fontWeight: 700 })]}>{block.project.name}</span>
        </div>
      ) : (
        <span css={muted}>No project yet</span>
      )}
      {block.reason ? <div css={[muted, css({ fontSize: 12, marginTop: 2 })]}>{block.reason}</div> : null}
    </div>
  );
}

function pieceLook(b: Block) {
  const colour = projectColour(b.project?.color);
  if (b.status === 'logged') return css({ background: colour });
  if (b.status === 'not_work') return css({ border: `1.5px dotted ${palette.textMuted}` });
  return css({ border: `1.5px dashed ${colour}` });
}

export function DayTimeline({ blocks, from }: { blocks: readonly Block[]; from: number }) {
  const scale = timelineScale(
    blocks.map((b) => ({ start: blockStart(b), end: blockEnd(b) })),
    from,
  );
  if (!scale) return null;
  // The last label ends at its tick: the last labelled one, which need not be the last tick.
  const last = scale.ticks.map((t) => t.labelled).lastIndexOf(true);
  return (
    <div css={css({ marginTop: 16 })} data-timeline="">
      <div
        css={css({
          position: 'relative',
          height: 22,
          borderRadius: 6,
          boxShadow: shadows.insetSm,
          overflow: 'hidden',
        })}
      >
        {blocks.map((b) => (
          <div
            key={b.key}
            title={`${b.title} ${formatClock(b.startedAt)}–${formatClock(b.endedAt)}`}
            data-status={b.status}
            css={[
              css({ position: 'absolute', top: 3, bottom: 3, borderRadius: 3, minWidth: 3, boxSizing: 'border-box' }),
              pieceLook(b),
            ]}
            style={{
              left: `${position(scale, blockStart(b))}%`,
              width: `${((blockEnd(b) - blockStart(b)) / scale.length) * 100}%`,
            }}
          />
        ))}
      </div>
      <div css={css({ position: 'relative', height: 16, marginTop: 4 })}>
        {scale.ticks.map((t, i) =>
          t.labelled ? (
            <span
              key={t.at}
              data-tick=""
              css={[numberStyle, muted, css({ position: 'absolute', top: 0, fontSize: 11, whiteSpace: 'nowrap' })]}
              style={{
                left: `${position(scale, t.at)}%`,
                transform: i === 0 ? 'none' : i === last ? 'translateX(-100%)' : 'translateX(-50%)',
              }}
            >
              {formatClock(t.at)}
            </span>
          ) : null,
        )}
      </div>
    </div>
  );
}

const STATUS_LABEL: Record<string, { text: string; colour: string }> = {
  review: { text: 'To review', colour: palette.unlogged },
  logged: { text: 'Logged', colour: palette.textMuted },
  not_work: { text: 'Not work', colour: palette.textMuted },
};

export function BlockList({ blocks, loading }: { blocks: readonly Block[]; loading: boolean }) {
  if (blocks.length === 0) {
    return (
      <div css={[muted, css({ fontSize: 13, marginTop: 12 })]}>{loading ? 'Loading blocks…' : 'No blocks on this day.'}</div>
    );
  }
  return (
    <div css={css({ display: 'flex', flexDirection: 'column', marginTop: 8 })} data-block-list="">
      {[...blocks].reverse().map((b, i) => {
        const label = Object.prototype.hasOwnProperty.call(STATUS_LABEL, b.status) ? STATUS_LABEL[b.status] : null;
        return (
          <div
            key={b.key}
            data-block=""
            css={css({ padding: '12px 0', borderTop: i === 0 ? 'none' : `1px solid ${palette.line}` })}
          >
            <div css={[muted, css({ fontSize: 12, display: 'flex', justifyContent: 'space-between', gap: 12 })]}>
              <Num>
                {formatClock(b.startedAt)} – {b.live ? 'now' : formatClock(b.endedAt)}
              </Num>
              {label ? <span css={css({ fontWeight: 700, color: label.colour })}>{label.text}</span> : null}
            </div>
            <div css={css({ display: 'flex', justifyContent: 'space-between', gap: 12, marginTop: 4 })}>
              <span css={[ellipsis, css({ fontWeight: 700 })]}>{b.title}</span>
              <Num css={css({ fontWeight: 700, flexShrink: 0 })}>{formatDuration(b.minutes * 60_000)}</Num>
            </div>
            {b.apps.length > 0 ? (
              <div css={[muted, ellipsis, css({ fontSize: 12, marginTop: 2 })]}>{b.apps.map((a) => a.name).join(', ')}</div>
            ) : null}
            <BlockAssignment block={b} />
          </div>
        );
      })}
    </div>
  );
}

