// One axis of the grid on @tanstack/virtual-core: the items in view, kept in
// a rune so the markup follows scrolling.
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
    const axis = { horizontal: instance.options.horizontal, cb };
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
  };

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
