// A control or a result a person needs, wholly inside the laptop's window
// and not under anything else at its middle.
import assert from "node:assert/strict";
import { LAPTOP } from "./studio.mjs";

export async function assertInView(page, selector, what) {
  const box = await page.locator(selector).first().boundingBox();
  assert.ok(box, `${what}: drawn`);
  assert.ok(
    box.x >= 0 && box.y >= 0 && box.x + box.width <= LAPTOP.width && box.y + box.height <= LAPTOP.height,
    `${what}: in the window (${JSON.stringify(box)})`,
  );
  const onTop = await page.evaluate(
    ([s, x, y]) => {
      const el = document.querySelector(s);
      const hit = document.elementFromPoint(x, y);
      return !!el && !!hit && (el === hit || el.contains(hit));
    },
    [selector, box.x + box.width / 2, box.y + box.height / 2],
  );
  assert.ok(onTop, `${what}: not covered`);
}
