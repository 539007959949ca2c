import { describe, expect, it } from "vitest";
import {
  BUSINESS_TYPES,
  getBusinessTypeConfig,
  getCounterLabel,
  getHeroKpis,
  getScoreDimensionLabel,
  getTodayViewConfig,
  isForecastAvailable,
  resolveBusinessTypeConfig,
} from "./businessTypes";

describe("business vocabulary", () => {
  it("lists the eight types in choice order", () => {
    expect(BUSINESS_TYPES.map((b) => b.value)).toEqual(["sales", "legal", "accounting", "consulting", "engineering", "it", "marketing", "general"]);
  });

  it("falls back to the general labels for an unknown or empty type", () => {
    for (const v of ["crypto", "", null]) {
      const c = getBusinessTypeConfig(v);
      expect([c.projectLabel, c.allProjectsLabel]).toEqual(["Project", "All Projects"]);
    }
  });

  it("derives the composed labels", () => {
    const legal = getBusinessTypeConfig("legal");
    expect(legal.identificationShortLabel).toBe("Matter Identify");
    expect(legal.identifyDescription).toBe("Configure how Parvix automatically tags emails to matters");
    expect(legal.allProjectsLabelLower).toBe("all matters");
    expect(getBusinessTypeConfig("sales").analysis2Label).toBe("Positioning");
    expect(getBusinessTypeConfig("it").analysis2Label).toBe("Strategy");
  });

  it("lays a legal case type over the matter's labels", () => {
    expect(getHeroKpis("legal", "transactional").primaryLabel).toBe("Closing readiness");
    expect(getScoreDimensionLabel("legal", "late_stage_motion", "transactional")).toBe("Closing Momentum");
    expect(getScoreDimensionLabel("legal", "late_stage_motion")).toBe("Resolution Momentum");
  });

  it("uses the sales words for an opportunity when the project type is preferred", () => {
    expect(resolveBusinessTypeConfig({ businessType: "legal", projectType: "Opportunity", preferProjectType: true }).projectLabel).toBe("Deal");
    expect(resolveBusinessTypeConfig({ businessType: "legal", projectType: "Opportunity" }).projectLabel).toBe("Matter");
  });

  it("spells out a dimension key without a label", () => {
    expect(getScoreDimensionLabel("sales", "stakeholder_coverage")).toBe("Stakeholder Coverage");
    expect(getScoreDimensionLabel("general", "deal_velocity")).toBe("Deal Velocity");
  });

  it("reads counter labels with the caller's fallback", () => {
    expect(getCounterLabel("legal", "emails", "Emails")).toBe("Communications");
    expect(getCounterLabel("sales", "emails", "Emails")).toBe("Emails");
  });

  it("ranks the today view by mode", () => {
    expect(getTodayViewConfig("sales")).toMatchObject({ mode: "action", buckets: { now: "Needs action now" }, weights: { positiveMove: -25 } });
    expect(getTodayViewConfig("legal")).toMatchObject({ mode: "visibility", recordNounPlural: "matters", weights: { deadlineSoon: 100 } });
  });

  it("offers the forecast for sales or any deal-typed project", () => {
    expect(isForecastAvailable("sales")).toBe(true);
    expect(isForecastAvailable("legal", ["Matter", " DEAL "])).toBe(true);
    expect(isForecastAvailable("legal", ["Matter", null])).toBe(false);
  });
});
