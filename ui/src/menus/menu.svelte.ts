// The page's one context menu: whoever is right-clicked says what it offers.
export interface MenuItem {
  label: string;
  run: () => void;
  disabled?: boolean;
}

class ContextMenu {
  open = $state<{ x: number; y: number; items: MenuItem[] } | null>(null);

  show(e: MouseEvent, items: MenuItem[]): void {
    e.preventDefault();
    e.stopPropagation();
    this.open = { x: e.clientX, y: e.clientY, items };
  }

  close(): void {
    this.open = null;
  }
}

export const contextMenu = new ContextMenu();
