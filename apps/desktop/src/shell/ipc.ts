// The page's only way to the native shell. The shell injects `window.__kelvo` before
// this script runs; nothing else in the UI touches it.

/** Attribute that makes an element a window-drag area (double click zooms). */
export const DRAG_ATTR = 'data-kelvo-drag';

interface Bridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

function bridge(): Bridge | null {
  const b = (window as unknown as { __kelvo?: Bridge }).__kelvo;
  return b && typeof b.invoke === 'function' && typeof b.listen === 'function' ? b : null;
}

/** The text of a rejection: the shell rejects with a string; anything else is turned into one. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

/** Invokes a shell command; rejects with the error text. */
export function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const b = bridge();
  if (!b) return Promise.reject('shell unavailable');
  try {
    return Promise.resolve(b.invoke(cmd, args)).catch((e: unknown) => Promise.reject(errorText(e)));
  } catch (e) {
    return Promise.reject(errorText(e));
  }
}

/** Subscribes to a shell event; resolves with the unsubscribe function. */
export function listen(event: string, handler: () => void): Promise<() => void> {
  const b = bridge();
  if (!b) return Promise.reject('shell unavailable');
  try {
    return Promise.resolve(b.listen(event, () => handler()));
  } catch (e) {
    return Promise.reject(errorText(e));
  }
}
