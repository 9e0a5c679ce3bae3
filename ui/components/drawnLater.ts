import { startTransition, useEffect, useState } from "react";

// False for the first render of a dialog, true from a transition after it.
// A choice of thousands of entries (every customer, every accepted quote)
// drawn with its dialog holds the window still while the dialog opens; drawn
// in a transition, React builds its options between frames and lets the
// window answer meanwhile. Until then the choice holds only its chosen entry.
export function useDrawnLater(): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => startTransition(() => setDrawn(true)), []);
  return drawn;
}
