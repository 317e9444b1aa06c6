// Keeps the window usable after a render fault: the faulty part shows nothing until one
// of its reset keys (the next snapshot, the chosen tab) changes, then it renders again.
import { Component, type ReactNode } from 'react';

interface Props {
  resetKeys: readonly unknown[];
  children: ReactNode;
}

interface State {
  failedAt: readonly unknown[] | null;
  failed: boolean;
}

const same = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((x, i) => x === b[i]);

export class Guard extends Component<Props, State> {
  state: State = { failed: false, failedAt: null };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (!state.failed) return null;
    if (state.failedAt === null) return { failedAt: props.resetKeys };
    return same(props.resetKeys, state.failedAt) ? null : { failed: false, failedAt: null };
  }

  render() {
    return this.state.failed ? null : this.props.children;
  }
}
