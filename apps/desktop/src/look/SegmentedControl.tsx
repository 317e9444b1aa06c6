// A row of mutually exclusive buttons (or tabs) with one highlight that slides to the
// button that is on. The highlight is measured after layout; it does not slide into its
// first place, only between later ones.
import { css } from '@emotion/react';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { highlightMotion, palette, radii, reducedMotion, shadows } from './theme';

export interface SegmentOption<V extends string> {
  value: V;
  label: ReactNode;
}

interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

const sameRect = (a: Rect | null, b: Rect | null) =>
  a === b || (!!a && !!b && a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height);

export function SegmentedControl<V extends string>({
  value,
  options,
  onChange,
  label,
  form = 'buttons',
}: {
  value: string;
  options: ReadonlyArray<SegmentOption<V>>;
  onChange: (value: V) => void;
  label: string;
  form?: 'buttons' | 'tabs';
}) {
  const tabs = form === 'tabs';
  const container = useRef<HTMLDivElement>(null);
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);
  const [rect, setRect] = useState<Rect | null>(null);
  const [animate, setAnimate] = useState(false);
  const onIndex = options.findIndex((o) => o.value === value);

  const measureRef = useRef<() => void>(() => undefined);
  measureRef.current = () => {
    const el = onIndex >= 0 ? buttons.current[onIndex] : null;
    const next = el ? { left: el.offsetLeft, top: el.offsetTop, width: el.offsetWidth, height: el.offsetHeight } : null;
    setRect((prev) => (sameRect(prev, next) ? prev : next));
  };

  useLayoutEffect(() => measureRef.current(), [value, options.length]);

  useEffect(() => {
    const el = container.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => measureRef.current());
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // Slide only from the frame after the first placement.
  const measured = rect !== null;
  useEffect(() => {
    if (!measured || animate) return;
    const id = requestAnimationFrame(() => setAnimate(true));
    return () => cancelAnimationFrame(id);
  }, [measured, animate]);

  const highlightLook = tabs
    ? css({ boxShadow: shadows.insetSm, borderRadius: radii.control })
    : css({ background: palette.ground, boxShadow: shadows.raisedSm, borderRadius: 10 });

  return (
    <div
      ref={container}
      role={tabs ? 'tablist' : 'group'}
      aria-label={label}
      css={css({
        position: 'relative',
        display: 'flex',
        flexWrap: 'wrap',
        alignSelf: 'flex-start',
        width: 'fit-content',
        maxWidth: '100%',
        boxSizing: 'border-box',
        borderRadius: radii.control,
        ...(tabs ? { gap: 8, padding: 0 } : { gap: 6, padding: 6, boxShadow: shadows.insetSm }),
      })}
    >
      {rect && (
        <span
          aria-hidden="true"
          data-highlight=""
          css={[
            highlightLook,
            css({
              position: 'absolute',
              pointerEvents: 'none',
              transition: animate
                ? `left ${highlightMotion}, top ${highlightMotion}, width ${highlightMotion}, height ${highlightMotion}`
                : 'none',
              [reducedMotion]: { transition: 'none' },
            }),
          ]}
          style={{ left: rect.left, top: rect.top, width: rect.width, height: rect.height }}
        />
      )}
      {options.map((o, i) => {
        const on = i === onIndex;
        return (
          <button
            key={o.value}
            ref={(el) => {
              buttons.current[i] = el;
            }}
            type="button"
            role={tabs ? 'tab' : undefined}
            aria-selected={tabs ? on : undefined}
            aria-pressed={tabs ? undefined : on}
            onClick={() => onChange(o.value)}
            css={[
              css({
                position: 'relative',
                border: 'none',
                background: 'transparent',
                fontFamily: 'inherit',
                fontWeight: 700,
                cursor: 'pointer',
                display: 'inline-flex',
                alignItems: 'center',
                color: on ? (tabs ? palette.accent : palette.text) : palette.textMuted,
                transition: 'color 200ms ease-out',
                '&:hover': on ? {} : { color: palette.text },
                '&:focus-visible': { outline: `2px solid ${palette.accent}` },
                [reducedMotion]: { transition: 'none' },
              }),
              tabs
                ? css({ padding: '8px 16px', borderRadius: radii.control, fontSize: 14 })
                : css({ minHeight: 34, padding: '0 14px', borderRadius: 10, fontSize: 13 }),
              on && !rect ? highlightLook : null,
            ]}
          >
            {o.label}
          </button>
        );
      })}
    </div>
  );
}
