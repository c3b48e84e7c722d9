export * from "./note";
