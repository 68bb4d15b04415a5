// A control or a result a person needs, wholly inside the laptop's window
// and not under anything else at its middle.
import assert from "node:assert/strict";
import { LAPTOP, waited } from "./studio.mjs";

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

// The same, for a result scrolled into view as it appears (a frame or two
// after it is drawn): in view within MS, else the last reason it was not.
export async function cameIntoView(page, selector, what, ms = 5000) {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      return await assertInView(page, selector, what);
    } catch (e) {
      if (Date.now() > deadline) throw waited(`${what} to come into view`, ms, e);
    }
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  }
}
