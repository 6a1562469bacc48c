// The server's event stream as a screen sees it. The service holds the one
// connection (the page's own socket would carry no session and, from the
// app's secure scheme, a plain ws:// address is blocked); the screen polls it
// with WaitServerEvents while mounted and closes it when left.
//
//   const state = useServerEvents((events) => { ... });  // "connecting" | "connected" | "disconnected"
import { useEffect, useRef, useState } from 'react';
import { CloseServerEvents, WaitServerEvents, type ServerEvent } from '../bridge';

/** Pause before polling again after a failed call, so a broken bridge does not spin. */
export const RETRY_AFTER_FAILURE_MS = 2000;

export function useServerEvents(onEvents: (events: ServerEvent[]) => void): string {
  const [state, setState] = useState('connecting');
  const handler = useRef(onEvents);
  handler.current = onEvents;

  useEffect(() => {
    let stopped = false;
    let after = 0;
    void (async () => {
      while (!stopped) {
        try {
          const batch = await WaitServerEvents(after);
          if (stopped) break;
          setState(batch.state);
          after = batch.last;
          if (batch.events.length > 0) handler.current(batch.events);
        } catch (reason) {
          if (stopped) break;
          console.error('Event stream:', reason);
          setState('disconnected');
          await new Promise((resolve) => setTimeout(resolve, RETRY_AFTER_FAILURE_MS));
        }
      }
    })();
    return () => {
      stopped = true;
      CloseServerEvents().catch((reason) => console.error('Event stream:', reason));
    };
  }, []);

  return state;
}
