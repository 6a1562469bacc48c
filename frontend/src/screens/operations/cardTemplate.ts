import type { IDCardTemplate } from '../../bridge';

/** The nine keys the screen edits and saves. */
export interface CardDesign {
  header_bg: string;
  header_text: string;
  accent_color: string;
  card_bg: string;
  font_size: string;
  show_school_name: boolean;
  show_photo: boolean;
  show_qr: boolean;
  show_footer: boolean;
}

export const DEFAULT_DESIGN: CardDesign = {
  header_bg: '#1D2B3A',
  header_text: '#FFFFFF',
  accent_color: '#1D9E75',
  card_bg: '#FFFFFF',
  font_size: 'medium',
  show_school_name: true,
  show_photo: true,
  show_qr: true,
  show_footer: true,
};

/** A loaded template: colours and the font size only when not empty, the switches as they come. */
export function designFrom(t: IDCardTemplate | null | undefined, base: CardDesign = DEFAULT_DESIGN): CardDesign {
  if (!t) return base;
  const pick = (value: string, fallback: string) => value || fallback;
  return {
    header_bg: pick(t.header_bg, base.header_bg),
    header_text: pick(t.header_text, base.header_text),
    accent_color: pick(t.accent_color, base.accent_color),
    card_bg: pick(t.card_bg, base.card_bg),
    font_size: pick(t.font_size, base.font_size),
    show_school_name: t.show_school_name,
    show_photo: t.show_photo,
    show_qr: t.show_qr,
    show_footer: t.show_footer,
  };
}

export const nameSize = (fontSize: string) => (fontSize === 'large' ? 16 : fontSize === 'small' ? 11 : 13);

/** The proposed file name of the student cards. */
export const studentCardsFile = (form: string, stream: string) => `Student_IDs_Form_${form}_${stream}.pdf`;
