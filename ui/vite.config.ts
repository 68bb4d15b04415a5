import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

const logo = fileURLToPath(new URL("./src/assets/dravolin.png", import.meta.url));

// The entry page's icon lives at /dravolin.png beside the hashed copy that the
// script imports; both come from one file.
function rootLogo(): Plugin {
  return {
    name: "dravolin-root-logo",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "dravolin.png", source: readFileSync(logo) });
    },
  };
}

export default defineConfig({
  plugins: [rootLogo()],
  build: {
    // Inlined data URLs would dodge the shared logo body and the strict CSP.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2022",
  },
});
