// A stand-in for the veraPDF command-line validator, which is not packaged:
// it answers like veraPDF's text format ("PASS <file>" / "FAIL <file>") with
// the verdict chosen by the test through VERAPDF_STUB ("pass", "fail",
// "words" for the old wordy report), or through the first word of the file
// VERAPDF_STUB_FILE names, for a program that keeps running between checks.
public final class VeraPdfStub {
  public static void main(String[] args) throws java.io.IOException {
    if (args.length == 1 && args[0].equals("--version")) {
      System.out.println("veraPDF 1.30.2 (stand-in)");
      return;
    }
    String file = args.length > 0 ? args[args.length - 1] : "";
    String mode = System.getenv().getOrDefault("VERAPDF_STUB", "pass");
    String modeFile = System.getenv("VERAPDF_STUB_FILE");
    if (modeFile != null) mode = java.nio.file.Files.readString(java.nio.file.Path.of(modeFile)).trim();
    switch (mode) {
      case "pass":
        System.out.println("PASS " + file);
        return;
      case "words":
        System.out.println("<report isCompliant=\"false\">non-compliant: " + file + "</report>");
        System.exit(1);
        return;
      default:
        System.out.println("FAIL " + file);
        System.exit(1);
    }
  }
}
