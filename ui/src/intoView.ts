// A result that appears where the user cannot see it (below the fold of a
// long tool, above a scrolled list) is scrolled into view as it appears,
// and again when its text changes.
export function intoView(node: HTMLElement, text?: unknown): { update(t: unknown): void } {
  const show = () => requestAnimationFrame(() => node.isConnected && node.scrollIntoView({ block: "nearest", inline: "nearest" }));
  if (text !== "") show();
  return {
    update(t) {
      if (t !== "" && t !== text) show();
      text = t;
    },
  };
}
