import { formatEuro } from "../../lib/format";
import type { FinanceTransaction } from "../banking/cashBank";

// One bank or cash movement as a choosable button of the matching pages:
// booking date and account, amount, and the line that names it.

export function MovementButton({
  movement,
  active,
  label,
  onSelect,
}: {
  movement: FinanceTransaction;
  active: boolean;
  label: string;
  onSelect: (movement: FinanceTransaction) => void;
}) {
  return (
    <button
      type="button"
      data-payment-id={movement.id}
      className={`matching-item${active ? " active" : ""}`}
      onClick={() => onSelect(movement)}
    >
      <span className="matching-item-head">
        {movement.bookingDate} · {movement.accountName}
      </span>
      <strong>{formatEuro(movement.amount)}</strong>
      <span className="matching-item-sub">{label}</span>
    </button>
  );
}
