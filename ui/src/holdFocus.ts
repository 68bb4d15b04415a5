// A dialog holds the focus while it is open: Tab and Shift+Tab go round its
// own fields, focus that falls out of it (a field that went away, a click on
// its text) comes back, Escape closes it, Enter in a field presses its main
// button, and on closing the focus returns to where it was before.

const STOPS = [
  "button:not(:disabled)",
  "input:not(:disabled):not([type=hidden])",
  "select:not(:disabled)",
  "textarea:not(:disabled)",
  "a[href]",
  "[tabindex]:not([tabindex='-1'])",
].join(", ");

function stops(node: HTMLElement): HTMLElement[] {
  return [...node.querySelectorAll<HTMLElement>(STOPS)].filter((el) => el.getClientRects().length > 0);
}

// Enter in one of a dialog's fields presses its main button, as a form's
// submit would (a form, a text area and a button keep their own Enter).
export function enterPressesMain(e: KeyboardEvent, dialog: HTMLElement): void {
  if (e.key !== "Enter" || e.defaultPrevented || e.ctrlKey || e.altKey || e.shiftKey || e.metaKey || e.isComposing) return;
  const field = e.target as HTMLElement;
  if (!field.matches?.("input, select") || field.closest("form")) return;
  const main = dialog.querySelector<HTMLButtonElement>("button.primary");
  if (!main || main.disabled || main.getAttribute("aria-disabled") === "true") return;
  e.preventDefault();
  main.click();
}

export function holdFocus(node: HTMLElement, close: () => void): { update(c: () => void): void; destroy(): void } {
  const before = document.activeElement;

  function key(e: KeyboardEvent): void {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
      return;
    }
    enterPressesMain(e, node);
    if (e.key !== "Tab") return;
    const list = stops(node);
    const at = list.indexOf(document.activeElement as HTMLElement);
    if (list.length === 0) e.preventDefault();
    else if (e.shiftKey && at <= 0) {
      e.preventDefault();
      list[list.length - 1].focus();
    } else if (!e.shiftKey && (at < 0 || at === list.length - 1)) {
      e.preventDefault();
      list[0].focus();
    }
  }

  function away(e: FocusEvent): void {
    const to = e.relatedTarget as Node | null;
    if (to && node.contains(to)) return;
    // checked once the focus has landed: a field re-drawn in place takes it back itself
    queueMicrotask(() => {
      const now = document.activeElement;
      if (node.isConnected && (!now || now === document.body)) node.focus({ preventScroll: true });
    });
  }

  node.addEventListener("keydown", key);
  node.addEventListener("focusout", away);
  if (!node.contains(document.activeElement)) (stops(node)[0] ?? node).focus();
  return {
    update(c) {
      close = c;
    },
    destroy() {
      node.removeEventListener("keydown", key);
      node.removeEventListener("focusout", away);
      if (before instanceof HTMLElement && before.isConnected) before.focus({ preventScroll: true });
    },
  };
}
