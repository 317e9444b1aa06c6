// A modal layer: backdrop, Escape, focus trap and focus return; below the md width the
// dialog is a bottom sheet, from md a centred card.
import { css } from '@emotion/react';
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { ToneButton } from './controls';
import { CloseIcon } from './icons';
import { md, shadows, surfaces } from './theme';

const FOCUSABLE = 'input, textarea, select, button, [tabindex]';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) =>
      !(el as HTMLButtonElement).disabled &&
      el.tabIndex >= 0 &&
      el.getAttribute('tabindex') !== '-1' &&
      el.getClientRects().length > 0,
  );
}

export function ModalOverlay({
  label,
  onClose,
  maxWidth,
  children,
}: {
  label: string;
  onClose: () => void;
  maxWidth: number;
  children: ReactNode;
}) {
  const dialog = useRef<HTMLDivElement>(null);
  const pressOnBackdrop = useRef(false);
  const close = useRef(onClose);
  close.current = onClose;

  // Body scroll lock and focus return, for the life of the overlay.
  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || e.isComposing || e.keyCode === 229) return;
      e.preventDefault();
      close.current();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.body.style.overflow = overflow;
      if (opener && opener.isConnected && typeof opener.focus === 'function') opener.focus();
    };
  }, []);

  const trap = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'Tab' || !dialog.current) return;
    const list = focusables(dialog.current);
    if (list.length === 0) return;
    const first = list[0];
    const last = list[list.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      data-modal-backdrop=""
      onMouseDown={(e) => {
        pressOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        const fromBackdrop = pressOnBackdrop.current;
        pressOnBackdrop.current = false;
        if (fromBackdrop && e.target === e.currentTarget) onClose();
      }}
      css={css({
        position: 'fixed',
        inset: 0,
        zIndex: 40,
        background: 'rgba(10, 12, 16, 0.6)',
        overflowY: 'auto',
        display: 'flex',
        // The dialog's auto margins place it; a dialog taller than the window then starts at
        // the top and scrolls, instead of overflowing upward out of reach.
        alignItems: 'flex-start',
        justifyContent: 'flex-start',
        padding: 0,
        boxSizing: 'border-box',
        [md]: { justifyContent: 'center', padding: 32 },
      })}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        onKeyDown={trap}
        css={css({ width: '100%', maxWidth, marginTop: 'auto', [md]: { margin: 'auto' } })}
      >
        {children}
      </div>
    </div>
  );
}

export function ModalDialog({
  title,
  onClose,
  maxWidth = 520,
  children,
}: {
  title: string;
  onClose: () => void;
  maxWidth?: number;
  children: ReactNode;
}) {
  return (
    <ModalOverlay label={title} onClose={onClose} maxWidth={maxWidth}>
      <section
        css={[
          surfaces.overlay,
          css({
            boxShadow: shadows.overlay,
            width: '100%',
            boxSizing: 'border-box',
            padding: 20,
            display: 'flex',
            flexDirection: 'column',
            gap: 20,
            borderBottomLeftRadius: 0,
            borderBottomRightRadius: 0,
            [md]: { padding: 28, borderBottomLeftRadius: 24, borderBottomRightRadius: 24 },
          }),
        ]}
      >
        <div css={css({ display: 'flex', justifyContent: 'space-between', alignItems: 'center', gap: 12 })}>
          <h2 css={css({ margin: 0, fontSize: 18, fontWeight: 800 })}>{title}</h2>
          <ToneButton aria-label="Close" onClick={onClose} style={{ width: 44, padding: 0, flexShrink: 0 }}>
            <CloseIcon size={18} aria-hidden="true" />
          </ToneButton>
        </div>
        {children}
      </section>
    </ModalOverlay>
  );
}
