// The Lesson Observation screen's rules, apart from its drawing.
import { num } from '../../components/records';

export const OBSERVATION_SCALE = ['–', 'Unsatisfactory', 'Satisfactory', 'Good', 'Excellent'];
export const RECOMMENDATIONS = ['Commended', 'Satisfactory', 'Needs Improvement', 'Follow-up Required'];
export const DONE: Record<string, string> = { share: 'shared', acknowledge: 'acknowledged', reopen: 'reopened' };

/** The mean of the ratings above 0 with two decimals; 0 when none is rated. */
export function observationOverall(ratings: unknown[]): string {
  const rated = ratings.map((r) => num(r, 'rating')).filter((n) => n > 0);
  if (rated.length === 0) return (0).toFixed(2);
  return (rated.reduce((s, n) => s + n, 0) / rated.length).toFixed(2);
}
