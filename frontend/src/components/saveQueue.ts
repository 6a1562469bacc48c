// Saves made on every keystroke would run concurrently and could land out of
// order, leaving an older text stored. A queue per line sends them one after
// another, so the last text typed is the one the server keeps.

export type SaveQueue = <T>(line: string | number, save: () => Promise<T>) => Promise<T>;

/** A queue of saves per key: each save starts only after the one before it for that key settled. */
export function createSaveQueue(): SaveQueue {
  const tails = new Map<string | number, Promise<unknown>>();
  return <T>(line: string | number, save: () => Promise<T>) => {
    const before = tails.get(line) ?? Promise.resolve();
    const next = before.then(save, save);
    const tail = next.catch(() => undefined);
    tails.set(line, tail);
    void tail.then(() => {
      if (tails.get(line) === tail) tails.delete(line);
    });
    return next;
  };
}
