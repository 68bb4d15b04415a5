// The page's three places a key can go straight to (the object tree, the
// tab strip, the front tab's editor or grid), and which of them last had
// the focus, so a reload puts it back there.

export type Place = "tree" | "tabs" | "work";

const PANEL = ".session.active .tab-panel.active";

export const TREE_KEY = "Alt+1";
export const TABS_KEY = "Alt+2";
export const WORK_KEY = "Alt+3";

// The tree's one Tab stop: the node last used, or its first.
export function treeStop(): HTMLElement | null {
  return document.querySelector<HTMLElement>('.object-tree button[tabindex="0"]');
}

export function tabStop(): HTMLElement | null {
  return document.querySelector<HTMLElement>(".session.active .tab.on .tab-title");
}

// Where the front tab is worked in: its editor, its grid, or a tool's
// first field.
export function workStop(): HTMLElement | null {
  const panel = document.querySelector<HTMLElement>(PANEL);
  if (!panel) return null;
  const shown = (sel: string) => [...panel.querySelectorAll<HTMLElement>(sel)].find((el) => el.getClientRects().length > 0) ?? null;
  // the editor's text lives in its own shadow root
  const editor = shown(".sql-editor")?.shadowRoot?.querySelector<HTMLElement>(".cm-content[contenteditable=true]");
  return (
    editor ??
    shown(".grid") ??
    shown("input:not(:disabled), select:not(:disabled), textarea:not(:disabled), button:not(:disabled)")
  );
}

const STOPS: Record<Place, () => HTMLElement | null> = { tree: treeStop, tabs: tabStop, work: workStop };

export function goTo(place: Place): boolean {
  const el = STOPS[place]();
  el?.focus();
  return !!el;
}

export function placeOf(el: Element | null): Place | null {
  if (!el) return null;
  if (el.closest(".object-tree")) return "tree";
  if (el.closest(".session.active .tabs")) return "tabs";
  if (el.closest(PANEL)) return "work";
  return null;
}

const KEPT = "dravolin.place";

// The place is kept as the focus moves; after a reload it takes the focus
// again once the page has drawn the sessions (the work place when none was kept).
export function keepPlace(): () => void {
  const moved = (e: FocusEvent) => {
    const p = placeOf(e.target as Element);
    if (!p) return;
    try {
      sessionStorage.setItem(KEPT, p);
    } catch {
      // the place is this page's only
    }
  };
  document.addEventListener("focusin", moved);
  return () => document.removeEventListener("focusin", moved);
}

export function keptPlace(): Place {
  let p: string | null = null;
  try {
    p = sessionStorage.getItem(KEPT);
  } catch {
    p = null;
  }
  return p === "tree" || p === "tabs" ? p : "work";
}
