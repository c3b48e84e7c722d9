// The picture of a product line, or its placeholder: the name's first
// letter, or a package icon without a name. A picture that fails to load
// falls back to the placeholder.
import { useEffect, useState } from "react";
import { PackageIcon } from "./icons";
import { placeholder_letter, type ProductLine } from "./thumbnail_math";

export function ProductPicture({
  line,
  fit = "cover",
  placeholder_size,
}: {
  line: ProductLine;
  fit?: "cover" | "contain";
  placeholder_size: number;
}) {
  const [failed, set_failed] = useState(false);
  const url = line.imageUrl || "";
  useEffect(() => set_failed(false), [url]);
  if (url && !failed) {
    return <img className="kx-picture" src={url} alt="" loading="lazy" style={{ objectFit: fit }} onError={() => set_failed(true)} />;
  }
  const letter = placeholder_letter(line);
  return (
    <span className="kx-picture-placeholder" style={{ fontSize: placeholder_size }}>
      {letter ?? <PackageIcon size={placeholder_size} />}
    </span>
  );
}
