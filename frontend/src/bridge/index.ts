import * as wrappers from './generated/methods';

export * from './generated/methods';
export type * from './generated/records';
export type { JsonValue } from './json';
export type { BoundWrapper } from './bound';
export { errorText } from './call';

export interface MethodSignature {
  name: string;
  arity: number;
}

/** Every wrapper's method name and argument count, sorted by name. */
export const boundMethods: MethodSignature[] = Object.values(wrappers)
  .filter((w): w is typeof w & { method: string; arity: number } => typeof w === 'function' && 'method' in w)
  .map((w) => ({ name: w.method, arity: w.arity }))
  .sort((a, b) => a.name.localeCompare(b.name));
