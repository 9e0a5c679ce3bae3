// What the web view catalogue benchmark runs in the page.
export { decodeCp850 } from "../../ui/areas/catalogue/cp850";
export { parseDatanorm4Articles } from "../../ui/areas/catalogue/datanormReader";
export { hugeDatanormBytes } from "../../ui/test/fixtures/catalogue/hugeDatanorm";
