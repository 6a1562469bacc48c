import { useState } from 'react';
import { useSearchParams } from 'react-router';

/** A search box's text, starting from `?search=` (where global search hits lead). */
export function useSearchText(): [string, (text: string) => void] {
  const [params] = useSearchParams();
  return useState(() => params.get('search') ?? '');
}
