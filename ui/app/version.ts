import logoUrl from "./assets/lasuro-office-logo.png";

// Identifies the build. The internal version is the same text as the version
// in the host's built-in configuration.
export const appVersion = "29.93.0";
export const releaseChannel = "stable";
// The product logo of the sign-in screen; the build names it by its content.
export const logoAssetPath: string = logoUrl;
