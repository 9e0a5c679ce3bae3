import { invoke } from "../../db/bridge";

// Wrapper of the native schema check: xmllint run on the XML text against a
// local XSD file. An invalid file is an answer, not a failure; a failure
// (no path, no xmllint) arrives as its German text in an Error.

export interface SepaXsdValidationResult {
  valid: boolean;
  exit_code: number;
  stdout: string;
  stderr: string;
}

export async function validateSepaXsd(xml: string, xsdPath: string): Promise<SepaXsdValidationResult> {
  try {
    return await invoke<SepaXsdValidationResult>("validate_sepa_xsd", { xml, xsdPath });
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}
