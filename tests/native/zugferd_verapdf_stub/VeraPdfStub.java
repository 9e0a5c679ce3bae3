// A stand-in for the veraPDF command-line validator, which is not packaged:
// it answers like veraPDF's text format ("PASS <file>" / "FAIL <file>") with
// the verdict chosen by the test through VERAPDF_STUB ("pass", "fail",
// "words" for the old wordy report).
public final class VeraPdfStub {
  public static void main(String[] args) {
    if (args.length == 1 && args[0].equals("--version")) {
      System.out.println("veraPDF 1.30.2 (stand-in)");
      return;
    }
    String file = args.length > 0 ? args[args.length - 1] : "";
    String mode = System.getenv().getOrDefault("VERAPDF_STUB", "pass");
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
