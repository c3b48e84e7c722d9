// Names and logos of the sales platforms as the sync pieces show them: the
// platform label and logo of the channel widgets, and the short name of the
// import lists.
export { PlatformLogo, platform_label, short_platform_name } from "../shared/channels";
