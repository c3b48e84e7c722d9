// The channel and carrier widgets shared by the views.
import "./channels.css";
export * from "./platforms";
export * from "./carriers";
export * from "./popover_place";
export * from "./status_path_math";
export { AnchoredPopover } from "./anchored_popover";
export { LogoImage, PlatformLogo } from "./platform_logo";
export { ChannelMultiSelect } from "./channel_multi_select";
export { CarrierLogo, CarrierTiles } from "./carrier_tiles";
export { StatusPath } from "./status_path";
