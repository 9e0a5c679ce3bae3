import { loadInvoiceJournal } from "../../ui/areas/invoices/invoiceJournalQuery";
import { loadOverviewStatistics } from "../../ui/areas/reports/overviewStatistics";
import { loadDashboardStatistics } from "../../ui/areas/dashboard/dashboard";
import { openTestDatabase } from "../../ui/test/testDatabase";
import { invokeNativeAsync } from "../../ui/test/nativeCliAsync";
const t = await openTestDatabase({ copyFrom: "/tmp/p1-decade/decade.db", migrate: true });
let log: string[] = [];
t.hook = async (command, args, next) => {
  if (!command.startsWith("plugin:sql|")) return next();
  const s = performance.now();
  const r = await invokeNativeAsync(command, args, t.env);
  const q = String((args as { query?: string }).query).replace(/\s+/g, " ");
  log.push(`${(performance.now() - s).toFixed(0)} ms ${Array.isArray(r) ? r.length + " rows " : ""}${JSON.stringify(r).length} B: ${q.slice(0, 150)}`);
  return r;
};
for (const [name, f] of [["journal", () => loadInvoiceJournal({})], ["overview", loadOverviewStatistics], ["dashboard", loadDashboardStatistics]] as const) {
  await f(); log = [];
  const s = performance.now();
  await f();
  console.log(`== ${name} ${(performance.now() - s).toFixed(0)} ms`);
  console.log(log.join("\n"));
}
t.dispose();
