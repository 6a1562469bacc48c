// A wrapper of one bound method: named exactly like the method, taking its
// parameters in the method's order. The generated wrappers (generated/methods.ts)
// are all made with `bound`.
import { call } from './call';

export interface BoundWrapper<A extends unknown[], R> {
  (...args: A): Promise<R>;
  readonly method: string;
  readonly arity: number;
}

// `arity` must equal the tuple's length, so the type checker holds the two together.
// Extra values a caller passes anyway are dropped before the call.
export function bound<A extends unknown[], R = unknown>(method: string, arity: A['length']): BoundWrapper<A, R> {
  const wrapper = (...args: A) => call<R>(method, args.slice(0, arity));
  return Object.assign(wrapper, { method, arity });
}
