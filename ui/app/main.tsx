import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

function StartScreen() {
  return (
    <main className="start-screen">
      <h1>Lasuro-Ruvuva</h1>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <StartScreen />
  </StrictMode>,
);
