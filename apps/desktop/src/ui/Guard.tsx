// Keeps the window usable after a render fault: the faulty part shows nothing until the
// reset key (the next snapshot) changes, then it renders again.
import { Component, type ReactNode } from 'react';

interface Props {
  resetKey: unknown;
  children: ReactNode;
}

interface State {
  failedAt: unknown;
  failed: boolean;
}

export class Guard extends Component<Props, State> {
  state: State = { failed: false, failedAt: undefined };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (state.failed && state.failedAt === undefined) return { failedAt: props.resetKey };
    if (state.failed && props.resetKey !== state.failedAt) return { failed: false, failedAt: undefined };
    return null;
  }

  render() {
    return this.state.failed ? null : this.props.children;
  }
}
