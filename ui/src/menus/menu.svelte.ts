// The page's one context menu: whoever is right-clicked says what it offers.
export interface MenuItem {
  label: string;
  run: () => void;
  disabled?: boolean;
}

class ContextMenu {
  open = $state<{ x: number; y: number; items: MenuItem[] } | null>(null);
  // where the focus was, for the keyboard to go on from there
  private from: Element | null = null;

  show(e: MouseEvent, items: MenuItem[]): void {
    e.preventDefault();
    e.stopPropagation();
    this.from = document.activeElement;
    this.open = { x: e.clientX, y: e.clientY, items };
  }

  close(): void {
    if (!this.open) return;
    this.open = null;
    const back = this.from;
    this.from = null;
    // an item may have moved the focus on (an editor, a dialog); else it goes back
    queueMicrotask(() => {
      const now = document.activeElement;
      if (back instanceof HTMLElement && (!now || now === document.body)) back.focus({ preventScroll: true });
    });
  }
}

export const contextMenu = new ContextMenu();
