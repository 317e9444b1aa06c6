// The small controls every view is built from.
import { css, type SerializedStyles } from '@emotion/react';
import type { ComponentProps, HTMLAttributes, ReactNode } from 'react';
import { WarningIcon } from './icons';
import { cardLabelStyle, md, muted, numberStyle, palette, projectColour, radii, shadows, surfaces } from './theme';

type BoxProps = HTMLAttributes<HTMLDivElement>;

export function RaisedPanel(props: BoxProps) {
  return <div css={[surfaces.raised, css({ padding: 20, [md]: { padding: 24 } })]} {...props} />;
}

export function InsetWell(props: BoxProps) {
  return <div css={[surfaces.inset, css({ padding: 16 })]} {...props} />;
}

export function CardLabel({ children }: { children: ReactNode }) {
  return <span css={cardLabelStyle}>{children}</span>;
}

export function Num(props: HTMLAttributes<HTMLSpanElement>) {
  return <span css={numberStyle} {...props} />;
}

/** A round dot of the given size and colour. */
export function Dot({ size, colour, style }: { size: number; colour: string; style?: SerializedStyles }) {
  return (
    <span
      aria-hidden="true"
      css={[css({ display: 'inline-block', flexShrink: 0, width: size, height: size, borderRadius: radii.full, background: colour }), style]}
    />
  );
}

export type Tone = 'raised' | 'primary' | 'quiet' | 'danger';

const buttonBase = css({
  minHeight: 44,
  padding: '0 16px',
  borderRadius: radii.control,
  fontFamily: 'inherit',
  fontWeight: 700,
  fontSize: 14,
  border: 'none',
  cursor: 'pointer',
  display: 'inline-flex',
  alignItems: 'center',
  justifyContent: 'center',
  gap: 8,
  '&:focus-visible': { outline: `2px solid ${palette.accent}`, outlineOffset: 2 },
  '&:disabled': { cursor: 'default', opacity: 0.4 },
});

const tones: Record<Tone, SerializedStyles> = {
  raised: css({
    background: palette.ground,
    color: palette.text,
    boxShadow: shadows.raisedSm,
    '&:hover:not(:disabled)': { color: palette.accent },
    '&:active:not(:disabled)': { boxShadow: shadows.insetSm },
  }),
  primary: css({
    background: palette.accent,
    color: palette.accentContrast,
    boxShadow: shadows.raisedSm,
    '&:hover:not(:disabled)': { opacity: 0.92 },
    '&:active:not(:disabled)': { boxShadow: shadows.insetSm },
  }),
  quiet: css({
    background: 'transparent',
    color: palette.textMuted,
    '&:hover:not(:disabled)': { color: palette.text },
  }),
  // For the one step that destroys something.
  danger: css({
    background: palette.danger,
    color: palette.ground,
    boxShadow: shadows.raisedSm,
    '&:hover:not(:disabled)': { opacity: 0.92 },
    '&:active:not(:disabled)': { boxShadow: shadows.insetSm },
  }),
};

export function ToneButton({ tone = 'raised', type = 'button', ...rest }: ComponentProps<'button'> & { tone?: Tone }) {
  return <button type={type} css={[buttonBase, tones[tone]]} {...rest} />;
}

export function StatusPill({ colour, children }: { colour: string; children: ReactNode }) {
  return (
    <span
      css={css({
        display: 'inline-flex',
        alignItems: 'center',
        gap: 6,
        padding: '4px 10px',
        borderRadius: radii.full,
        fontSize: 12,
        fontWeight: 700,
        boxShadow: shadows.insetSm,
        whiteSpace: 'nowrap',
        color: colour,
      })}
    >
      {children}
    </span>
  );
}

export function ProjectSwatch({ colour, size = 10 }: { colour: string; size?: number }) {
  return (
    <span
      aria-hidden="true"
      data-colour={projectColour(colour)}
      css={css({ display: 'inline-block', flexShrink: 0, width: size, height: size, borderRadius: 3, background: projectColour(colour) })}
    />
  );
}

export function EmptyState({ title, text }: { title: string; text?: string }) {
  return (
    <div css={[surfaces.inset, css({ padding: '32px 24px', textAlign: 'center' })]}>
      <div css={css({ fontWeight: 700 })}>{title}</div>
      {text ? <div css={[muted, css({ fontSize: 14, marginTop: 6 })]}>{text}</div> : null}
    </div>
  );
}

export function LogoMark({ size = 26, colour }: { size?: number; colour?: string }) {
  return (
    <svg
      aria-hidden="true"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.9}
      strokeLinecap="round"
      strokeLinejoin="round"
      style={colour ? { color: colour, flexShrink: 0 } : { flexShrink: 0 }}
    >
      <circle cx="10" cy="12" r="7.3" />
      <path d="M17.3 9.6h1.6a2.4 2.4 0 0 1 0 4.8h-1.6" />
      <path d="M10 12c.7-1.4.7-2.8 0-4.4" />
      <path d="M10 12c1.1 0 2 .5 2.7 1.5" />
    </svg>
  );
}

export function NoticeCard({
  label,
  error = false,
  icon,
  children,
}: {
  label: string;
  error?: boolean;
  icon?: ReactNode;
  children: ReactNode;
}) {
  const tint = error ? palette.danger : palette.accent;
  return (
    <section
      role="region"
      aria-label={label}
      data-look={error ? 'danger' : 'accent'}
      css={css({
        display: 'flex',
        alignItems: 'flex-start',
        gap: 14,
        padding: 16,
        background: palette.ground,
        borderRadius: 20,
        boxShadow: `${shadows.raisedSm}, inset 0 0 0 1px ${tint}${error ? '73' : '59'}`,
      })}
    >
      <div
        css={css({
          width: 40,
          height: 40,
          flexShrink: 0,
          borderRadius: 12,
          background: tint,
          color: error ? palette.ground : palette.accentContrast,
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
        })}
      >
        {icon ?? (error ? <WarningIcon size={20} aria-hidden="true" /> : <LogoMark size={24} />)}
      </div>
      <div css={css({ flex: '1 1 auto', minWidth: 0, display: 'flex', flexDirection: 'column', gap: 4 })}>{children}</div>
    </section>
  );
}

/** A switch over a real, invisible checkbox. It shows the state it is given: a handler
 *  that does not change that state leaves the switch where it was. */
export function Toggle({ on, onChange, label }: { on: boolean; onChange: (next: boolean) => void; label: ReactNode }) {
  return (
    <label
      css={css({ display: 'flex', alignItems: 'center', gap: 10, fontWeight: 600, fontSize: 14, cursor: 'pointer', position: 'relative' })}
    >
      <input
        type="checkbox"
        checked={on}
        onChange={(e) => onChange(e.target.checked)}
        css={css({
          position: 'absolute',
          width: 1,
          height: 1,
          margin: 0,
          opacity: 0,
          '&:focus-visible + span': { outline: `2px solid ${palette.accent}`, outlineOffset: 2 },
        })}
      />
      <span
        aria-hidden="true"
        data-on={on ? 'true' : 'false'}
        css={css({
          position: 'relative',
          flexShrink: 0,
          width: 40,
          height: 24,
          borderRadius: 12,
          background: on ? palette.accent : palette.ground,
          boxShadow: on ? 'none' : shadows.insetSm,
          transition: 'background 0.15s, box-shadow 0.15s',
        })}
      >
        <span
          css={css({
            position: 'absolute',
            top: 4,
            left: on ? 20 : 4,
            width: 16,
            height: 16,
            borderRadius: radii.full,
            background: on ? palette.accentContrast : palette.textMuted,
            transition: 'left 0.15s, background 0.15s',
          })}
        />
      </span>
      <span>{label}</span>
    </label>
  );
}
