import type { BadgeTone } from '../../components/Badge';
import type { StoreItem } from '../../bridge';

/** The ten units, valued as the server keeps them. */
export const UNITS: [string, string][] = [
  ['pieces', 'Pieces'],
  ['boxes', 'Boxes'],
  ['reams', 'Reams'],
  ['kg', 'KG'],
  ['litres', 'Litres'],
  ['packets', 'Packets'],
  ['bundles', 'Bundles'],
  ['rolls', 'Rolls'],
  ['pairs', 'Pairs'],
  ['sets', 'Sets'],
];

/** An item's status badge; `low` marks the stock figure red. */
export function stockStatus(item: Pick<StoreItem, 'quantity_in_stock' | 'reorder_level'>): { label: string; tone: BadgeTone; low: boolean } {
  if (item.quantity_in_stock > item.reorder_level) return { label: 'Optimal', tone: 'success', low: false };
  if (item.quantity_in_stock <= 0) return { label: 'Out of Stock', tone: 'danger', low: true };
  return { label: 'Low Stock', tone: 'warning', low: true };
}
