import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { svelte } from "@sveltejs/vite-plugin-svelte";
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
  plugins: [
    svelte({
      configFile: false,
      compilerOptions: {
        // Component styles go to the CSS file: the strict CSP refuses inline ones.
        css: "external",
        // A tab's or a form's record is fixed for the component's life (each is
        // keyed by its id), so reading a prop once is meant.
        warningFilter: (w) => w.code !== "state_referenced_locally",
      },
    }),
    rootLogo(),
  ],
  build: {
    // Inlined data URLs would dodge the shared logo body and the strict CSP.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2022",
    // One bundle served from the machine itself; splitting buys nothing.
    chunkSizeWarningLimit: 1024,
  },
});
