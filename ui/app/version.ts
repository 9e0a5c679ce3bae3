// Identifies the build. The internal version is the same text as the version
// in the host's built-in configuration.
export const appVersion = "29.93.0";
export const releaseChannel = "stable";
export const logoAssetPath = "/assets/lasuro-office-logo-JBNC3k9b.png";
