// Every change the user makes is one Action sent with "act"; the result comes back in
// a later snapshot, so nothing waits for the reply and failures are dropped.
import { invoke } from '../shell/ipc';

export type Action =
  | { type: 'connect' }
  | { type: 'cancel-pairing' }
  | { type: 'open-pairing' }
  | { type: 'disconnect' }
  | { type: 'sync-now' }
  | { type: 'open-kelvo' }
  | { type: 'set-paused'; paused: boolean }
  | { type: 'set-launch-at-login'; enabled: boolean }
  | { type: 'set-agent-context'; enabled: boolean }
  | { type: 'request-accessibility' }
  | { type: 'set-private-app'; bundleId: string; private: boolean }
  | { type: 'clear-history' }
  | { type: 'set-beta'; enabled: boolean }
  | { type: 'check-updates' }
  | { type: 'request-browser-access'; bundleId: string }
  | { type: 'open-today'; day: string };

export function sendAction(action: Action): void {
  invoke('act', { action }).catch(() => undefined);
}
