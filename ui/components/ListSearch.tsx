import { Search } from "lucide-react";

// The search box in a list's toolbar. `label` names it for assistive
// technology where the placeholder's wording is not the name.
export function ListSearch({
  placeholder,
  label = placeholder,
  value,
  onChange,
}: {
  placeholder: string;
  label?: string;
  value: string;
  onChange: (text: string) => void;
}) {
  return (
    <label className="customer-search">
      <Search size={17} aria-hidden="true" />
      <input type="search" placeholder={placeholder} aria-label={label} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}
