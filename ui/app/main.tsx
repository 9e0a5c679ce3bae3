import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/app.css";
import { LasuroApp } from "./AppRoot";
import { bootstrap } from "./bootstrap";

bootstrap(() =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <LasuroApp />
    </StrictMode>,
  ),
);
