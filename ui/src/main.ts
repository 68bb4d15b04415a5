import "./style.css";
import { mount } from "svelte";
import App from "./App.svelte";
import { interceptExternalLinks, replaceDialogs } from "./transport";

interceptExternalLinks();
replaceDialogs();
const root = document.getElementById("root");
if (root) mount(App, { target: root });
