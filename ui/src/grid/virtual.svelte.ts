// One axis of the grid on @tanstack/virtual-core: the items in view, kept in
// a rune so the markup follows scrolling.
import {
  elementScroll,
  observeElementOffset,
  observeElementRect,
  Virtualizer,
  type VirtualItem,
} from "@tanstack/virtual-core";

export interface AxisOptions {
  count: number;
  size: (index: number) => number;
  horizontal: boolean;
  paddingStart?: number;
  scrollMargin?: number;
  overscan?: number;
}

export class Axis {
  items = $state.raw<VirtualItem[]>([]);
  total = $state(0);
  private readonly v: Virtualizer<HTMLElement, HTMLElement>;
  private cleanup: (() => void) | undefined;

  constructor(
    private readonly scroller: () => HTMLElement | null,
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
      observeElementOffset,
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
