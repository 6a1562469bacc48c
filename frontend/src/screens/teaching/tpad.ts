// The TPAD screen's rules, apart from its drawing.
import type { TPADRating } from '../../bridge';

export const TPAD_STATUSES: Record<string, string> = {
  draft: 'Draft',
  self_assessed: 'Self-Assessed',
  appraised: 'Appraised',
  agreed: 'Agreed',
};

/** Each status action, the status it sets and the word of its success notice. */
export const TPAD_ACTIONS = {
  self_submit: { status: 'self_assessed', done: 'self-assessed' },
  appraise: { status: 'appraised', done: 'appraised' },
  agree: { status: 'agreed', done: 'agreed' },
  reopen: { status: 'draft', done: 'reopened' },
} as const;
export type TPADAction = keyof typeof TPAD_ACTIONS;

/**
 * The overall score: over the lines where either rating is above 0, the mean
 * of the appraiser's rating, or the self rating where the appraiser's is 0;
 * two decimals; 0 when no line is rated.
 */
export function tpadOverall(ratings: Pick<TPADRating, 'self_rating' | 'appraiser_rating'>[]): string {
  const rated = ratings.filter((r) => r.self_rating > 0 || r.appraiser_rating > 0);
  if (rated.length === 0) return (0).toFixed(2);
  const sum = rated.reduce((s, r) => s + (r.appraiser_rating > 0 ? r.appraiser_rating : r.self_rating), 0);
  return (sum / rated.length).toFixed(2);
}
