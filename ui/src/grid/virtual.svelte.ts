// The grid's two axes: the items in view, kept in a rune so the markup
// follows scrolling. Columns (each its own width) on @tanstack/virtual-core;
// rows, all of one height, by arithmetic.
import { elementScroll, observeElementRect, Virtualizer, type VirtualItem } from "@tanstack/virtual-core";

type OffsetObserver = (
  instance: Virtualizer<HTMLElement, HTMLElement>,
  cb: (offset: number, isScrolling: boolean) => void,
) => void | (() => void);

export interface AxisOptions {
  count: number;
  size: (index: number) => number;
  horizontal: boolean;
  paddingStart?: number;
  // what a sticky part covers at the start of the view: an item scrolled to is kept clear of it
  scrollPaddingStart?: number;
  scrollMargin?: number;
  overscan?: number;
}

// Both axes read their offsets in one scroll listener before anything is
// written, then `moved` runs once: with a listener each, the second would
// read the layout that the first one's update had just dirtied.
export class ScrollWatch {
  private readonly axes = new Set<{ horizontal: boolean; cb: (offset: number, isScrolling: boolean) => void }>();
  private el: HTMLElement | null = null;
  private settle: number | undefined;

  constructor(private readonly moved: () => void) {}

  readonly observe: OffsetObserver = (instance, cb) => {
    const el = instance.scrollElement;
    if (!el) return;
    return this.add(el, instance.options.horizontal, cb);
  };

  add(el: HTMLElement, horizontal: boolean, cb: (offset: number, isScrolling: boolean) => void): () => void {
    const axis = { horizontal, cb };
    this.axes.add(axis);
    if (this.el !== el) {
      this.detach();
      this.el = el;
      el.addEventListener("scroll", this.scrolled, { passive: true });
    }
    return () => {
      this.axes.delete(axis);
      if (this.axes.size === 0) this.detach();
    };
  }

  private detach(): void {
    this.el?.removeEventListener("scroll", this.scrolled);
    window.clearTimeout(this.settle);
    this.el = null;
  }

  private readonly scrolled = (): void => {
    this.emit(true);
    window.clearTimeout(this.settle);
    this.settle = window.setTimeout(() => this.emit(false), 150);
  };

  private emit(isScrolling: boolean): void {
    const el = this.el;
    if (!el) return;
    const top = el.scrollTop;
    const left = el.scrollLeft;
    for (const a of this.axes) a.cb(a.horizontal ? left : top, isScrolling);
    this.moved();
  }
}

export class Axis {
  items = $state.raw<VirtualItem[]>([]);
  total = $state(0);
  private readonly v: Virtualizer<HTMLElement, HTMLElement>;
  private cleanup: (() => void) | undefined;

  constructor(
    private readonly scroller: () => HTMLElement | null,
    private readonly watch: ScrollWatch,
    private opts: AxisOptions,
  ) {
    this.v = new Virtualizer<HTMLElement, HTMLElement>(this.options());
  }

  private options() {
    const o = this.opts;
    return {
      count: o.count,
      estimateSize: o.size,
      horizontal: o.horizontal,
      paddingStart: o.paddingStart ?? 0,
      scrollPaddingStart: o.scrollPaddingStart ?? 0,
      scrollMargin: o.scrollMargin ?? 0,
      overscan: o.overscan ?? 4,
      getScrollElement: this.scroller,
      observeElementRect,
      observeElementOffset: this.watch.observe,
      scrollToFn: elementScroll,
      onChange: () => this.publish(),
    };
  }

  private publish(): void {
    this.items = this.v.getVirtualItems();
    this.total = this.v.getTotalSize();
  }

  mount(): () => void {
    this.cleanup = this.v._didMount();
    this.v._willUpdate();
    this.publish();
    return () => this.cleanup?.();
  }

  // New count or sizes: measured again from the size function.
  update(opts: Partial<AxisOptions>): void {
    this.opts = { ...this.opts, ...opts };
    this.v.setOptions({ ...this.v.options, ...this.options() });
    this.v.measure();
    this.v._willUpdate();
    this.publish();
  }

  scrollTo(index: number): void {
    this.v.scrollToIndex(index, { align: "auto" });
  }
}

export interface FixedAxisOptions {
  count: number;
  size: number;
  // the sticky head above the first row, which covers the top of the view
  head: number;
  overscan: number;
}

// The row axis. Every row is one height, so the rows in view follow from the
// offset alone: the virtualiser kept a measurement for each of a result's
// rows and walked all of them again at each new count (100,000 for a large
// result, twice on its way to the first paint). The items and the range are
// the virtualiser's own for one lane of fixed sizes.
export class FixedAxis {
  items = $state.raw<VirtualItem[]>([]);
  total = $state(0);
  private el: HTMLElement | null = null;
  private offset = 0;
  private viewport = 0;
  private first = -1;
  private last = -1;

  constructor(
    private readonly scroller: () => HTMLElement | null,
    private readonly watch: ScrollWatch,
    private opts: FixedAxisOptions,
  ) {}

  mount(): () => void {
    const el = this.scroller();
    let stop = () => {};
    if (el) {
      this.el = el;
      this.offset = el.scrollTop;
      this.viewport = el.clientHeight;
      const unwatch = this.watch.add(el, false, (offset) => {
        this.offset = offset;
        this.publish(false);
      });
      const resized = new ResizeObserver(() => {
        this.viewport = el.clientHeight;
        this.publish(false);
      });
      resized.observe(el, { box: "content-box" });
      stop = () => {
        unwatch();
        resized.disconnect();
        this.el = null;
      };
    }
    this.publish(true);
    return stop;
  }

  update(opts: Partial<FixedAxisOptions>): void {
    this.opts = { ...this.opts, ...opts };
    this.publish(true);
  }

  private item(index: number): VirtualItem {
    const { size, head } = this.opts;
    const start = head + index * size;
    return { index, key: index, start, size, end: start + size, lane: 0 };
  }

  // fresh: new items even for the same range (the count or sizes changed)
  private publish(fresh: boolean): void {
    const { count, size, head, overscan } = this.opts;
    this.total = count * size;
    if (count === 0 || this.viewport === 0) {
      this.first = this.last = -1;
      if (fresh || this.items.length > 0) this.items = [];
      return;
    }
    const offset = Math.min(this.offset, Math.max(this.total + head - this.viewport, 0));
    const top = Math.max(0, Math.min(count - 1, Math.floor((offset - head) / size)));
    let bottom = top;
    while (bottom < count - 1 && head + (bottom + 1) * size < offset + this.viewport) bottom++;
    const first = Math.max(top - overscan, 0);
    const last = Math.min(bottom + overscan, count - 1);
    if (!fresh && first === this.first && last === this.last) return;
    this.first = first;
    this.last = last;
    const items: VirtualItem[] = [];
    for (let i = first; i <= last; i++) items.push(this.item(i));
    this.items = items;
  }

  // Brings a row into view below the head, as little as needed (to the
  // nearer edge).
  scrollTo(index: number): void {
    const el = this.el;
    const { count, head } = this.opts;
    if (!el || count === 0) return;
    index = Math.max(0, Math.min(index, count - 1));
    const it = this.item(index);
    const viewStart = el.scrollTop + head;
    const viewEnd = el.scrollTop + this.viewport;
    let to: number;
    if (it.start < viewStart) to = it.start - head;
    else if (it.end > viewEnd) to = index === count - 1 ? el.scrollHeight : it.end - this.viewport;
    else return;
    const max = Math.max(el.scrollHeight - el.clientHeight, 0);
    this.offset = Math.max(Math.min(max, to), 0);
    el.scrollTo({ top: this.offset });
    // drawn now, not at the scroll event: what is placed by a row (the cell
    // editor) finds it at once
    this.publish(false);
    if (index === count - 1) this.keepAtEnd(el, this.offset);
  }

  // The end is where the canvas ends once this frame's markup is in (the
  // editor of a row just added reaches below it), unless something else
  // scrolled meanwhile.
  private keepAtEnd(el: HTMLElement, set: number): void {
    requestAnimationFrame(() => {
      if (this.el !== el || Math.abs(el.scrollTop - set) >= 1) return;
      const end = Math.max(el.scrollHeight - el.clientHeight, 0);
      if (end <= set) return;
      this.offset = end;
      el.scrollTo({ top: end });
      this.publish(false);
    });
  }
}
