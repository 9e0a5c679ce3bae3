import { getSetting, saveSetting } from "../db/settings";

// The letterhead settings that the application root loads at start and the
// settings page changes: how the letterhead is printed, the logo picture and
// the footer text under every page.

export type LetterheadMode = "digital" | "preprinted";

export async function getLetterheadMode(): Promise<LetterheadMode> {
  return (await getSetting("letterhead_mode", "")) === "preprinted" ? "preprinted" : "digital";
}

export function setLetterheadMode(mode: LetterheadMode): Promise<void> {
  return saveSetting("letterhead_mode", mode);
}

export function getCompanyLogoPath(): Promise<string> {
  return getSetting("company_logo_path", "");
}

export function setCompanyLogoPath(value: string): Promise<void> {
  return saveSetting("company_logo_path", value ?? "");
}

export function getFooterText(): Promise<string> {
  return getSetting("footer_text", "");
}

export function setFooterText(text: string): Promise<void> {
  return saveSetting("footer_text", text ?? "");
}
